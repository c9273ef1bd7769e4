# tolvane_link_camera(<target> REAL|SIM): links the real libuvc and libusb, or the stand-in
# camera in their place, into an executable that uses tolvane_acquisition. Defined at the top, so
# that any folder (and a parent project) may call it whatever order the folders are added in.
function(tolvane_link_camera target kind)
  if(kind STREQUAL "REAL")
    target_link_libraries(${target} PRIVATE tolvane::uvc tolvane::usb)
  elseif(kind STREQUAL "SIM")
    if(NOT "camsim" IN_LIST TOLVANE_MODULES)
      message(FATAL_ERROR "tolvane_link_camera(${target} SIM) needs the camsim folder")
    endif()
    target_link_libraries(${target} PRIVATE tolvane_camsim)
  else()
    message(FATAL_ERROR "tolvane_link_camera: kind must be REAL or SIM, not '${kind}'")
  endif()
endfunction()
