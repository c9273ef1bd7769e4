/* The eye image the engine takes and the acquisition cuts from a frame: 640 x 480 grey bytes. */
#pragma once

#define IRIS_IMG_WIDTH 640
#define IRIS_IMG_HEIGHT 480
