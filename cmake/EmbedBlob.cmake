# tolvane_embed_blob(<target> <file> <symbol>)
# Compiles <file> into <target> as the 16-byte aligned read-only byte array <symbol> with its byte
# count <symbol>_size (size_t), both with C linkage. The bytes are pulled in by the assembler's
# .incbin, so a large blob costs no compile time and a changed blob rebuilds only its own object.
# When <file> does not exist, <symbol> is a placeholder of size 0, so that code referring to it
# still links and finds out at run time that the blob is missing.
function(tolvane_embed_blob target file symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.c)
  if(EXISTS ${file})
    file(TO_CMAKE_PATH "${file}" path)
    set(body "\
#include <stddef.h>\n\
_Static_assert(sizeof(size_t) == 8, \"the blob size is emitted as 8 bytes\");\n\
__asm__(\".pushsection .rodata.${symbol}, \\\"a\\\"\\n\"\n\
        \".balign 16\\n\"\n\
        \".globl ${symbol}\\n\"\n\
        \".type ${symbol}, %object\\n\"\n\
        \"${symbol}:\\n\"\n\
        \".incbin \\\"${path}\\\"\\n\"\n\
        \".L${symbol}_end:\\n\"\n\
        \".size ${symbol}, .L${symbol}_end - ${symbol}\\n\"\n\
        \".balign 8\\n\"\n\
        \".globl ${symbol}_size\\n\"\n\
        \".type ${symbol}_size, %object\\n\"\n\
        \"${symbol}_size:\\n\"\n\
        \".8byte .L${symbol}_end - ${symbol}\\n\"\n\
        \".size ${symbol}_size, 8\\n\"\n\
        \".popsection\\n\");\n")
  else()
    set(body "\
#include <stddef.h>\n\
/* ${file} was missing when the build was configured. */\n\
_Alignas(16) const unsigned char ${symbol}[1] = {0};\n\
const size_t ${symbol}_size = 0;\n")
  endif()
  # Rewriting only on change keeps the object up to date without needless rebuilds.
  if(EXISTS ${out})
    file(READ ${out} old)
  endif()
  if(NOT "${old}" STREQUAL "${body}")
    file(WRITE ${out} "${body}")
  endif()
  target_sources(${target} PRIVATE ${out})
  if(EXISTS ${file})
    set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file})
  endif()
endfunction()
