# SPDX-License-Identifier: GPL-3.0-or-later
# The layer rule, kept by the compiler.  A layer's headers are reachable
# only through an include folder of its own in the build tree,
# layers/LAYER, which holds one link: LAYER -> src/LAYER.  A target sees the
# headers of the layers whose libraries it links, so a program sees common/,
# db/ and its own folder, and '#include "linker/upper_case.h"' in
# src/convert does not build.  Nothing puts src/ itself on an include path.
set(FENDLOW_LAYERS_DIR ${PROJECT_BINARY_DIR}/layers)

# fendlow_layer_headers(TARGET LAYER): TARGET and every target that links
# it see the headers of src/LAYER as "LAYER/name.h".
function(fendlow_layer_headers target layer)
  set(root ${FENDLOW_LAYERS_DIR}/${layer})
  set(link ${root}/${layer})
  set(target_dir ${PROJECT_SOURCE_DIR}/src/${layer})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} linked)
    if(NOT linked STREQUAL target_dir)
      file(REMOVE ${link})
    endif()
  endif()
  if(NOT IS_SYMLINK ${link})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${target_dir} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
