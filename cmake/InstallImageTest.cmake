# Installs the build tree into a fresh temporary prefix and checks the layout of the install
# image that zelsetup expects beside itself.
# Usage: cmake -DBUILD_DIR=<build tree> -P InstallImageTest.cmake
if(NOT BUILD_DIR)
  message(FATAL_ERROR "BUILD_DIR is not set")
endif()
set(tmp /tmp)
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tmp "$ENV{TMPDIR}")
endif()
execute_process(COMMAND mktemp -d ${tmp}/zelimage.XXXXXX OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mktemp failed")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(failures)
if(NOT rc EQUAL 0)
  list(APPEND failures "cmake --install failed (${rc}): ${out}")
endif()

# Programs: present and executable by everyone.
foreach(f zelagent zelsetup utilities/bex/wbexinst vallox/private_checkinstall)
  if(NOT EXISTS ${prefix}/${f} OR IS_DIRECTORY ${prefix}/${f})
    list(APPEND failures "missing program ${f}")
  else()
    execute_process(COMMAND test -x ${prefix}/${f} RESULT_VARIABLE x)
    if(NOT x EQUAL 0)
      list(APPEND failures "${f} is not executable")
    endif()
  endif()
endforeach()

# Files and directories of the image.
foreach(f nls/C/zelagt.cat utilities/default/zellog.properties utilities/bex/bex.dxp
          vallox/lib/libvlx7ssl.so vallox/lib/libvlx7km.so vallox/lib/libvlx7kjni.so vallox/lib/libvlx7naxs.so
          scanner_default/zel_hw_config_default.xml scanner_default/zel_fullhw_config_default.xml)
  if(NOT EXISTS ${prefix}/${f})
    list(APPEND failures "missing ${f}")
  endif()
endforeach()
file(GLOB tables ${prefix}/codeset/*)
if(NOT tables)
  list(APPEND failures "codeset/ is empty")
endif()

# Only the four libraries of the toolkit: the test variants stay in the build tree.
file(GLOB libs RELATIVE ${prefix}/vallox/lib ${prefix}/vallox/lib/*)
list(SORT libs)
if(NOT libs STREQUAL "libvlx7kjni.so;libvlx7km.so;libvlx7naxs.so;libvlx7ssl.so")
  list(APPEND failures "vallox/lib holds ${libs}")
endif()

# The copies are the build's own.
foreach(pair "utilities/bex/bex.dxp=utilities/bex/bex.dxp" "nls/C/zelagt.cat=data/nls/C/zelagt.cat"
             "scanner_default/zel_hw_config_default.xml=data/scanner_default/zel_hw_config_default.xml")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 installed)
  list(GET pair 1 built)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${prefix}/${installed} ${BUILD_DIR}/${built}
    RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND failures "${installed} differs from ${built}")
  endif()
endforeach()

file(REMOVE_RECURSE ${prefix})
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "install image:\n  ${text}")
endif()
message(STATUS "install image complete")
