# tolvane_link_camera(<target> REAL|SIM): links the real libuvc and libusb, or the stand-in
# camera in their place, into an executable that uses tolvane_acquisition. Defined at the top, so
# that any folder (and a parent project) may call it whatever order the folders are added in.
# The choice is a property of the executable that tolvane_acquisition's link interface reads, so
# the camera libraries always come after the acquisition library that calls them.
function(tolvane_link_camera target kind)
  if(kind STREQUAL "REAL")
    set_property(TARGET ${target} PROPERTY TOLVANE_CAMERA tolvane::uvc tolvane::usb)
  elseif(kind STREQUAL "SIM")
    if(NOT "camsim" IN_LIST TOLVANE_MODULES)
      message(FATAL_ERROR "tolvane_link_camera(${target} SIM) needs the camsim folder")
    endif()
    set_property(TARGET ${target} PROPERTY TOLVANE_CAMERA tolvane_camsim)
  else()
    message(FATAL_ERROR "tolvane_link_camera: kind must be REAL or SIM, not '${kind}'")
  endif()
  target_link_libraries(${target} PRIVATE tolvane_acquisition)
endfunction()
