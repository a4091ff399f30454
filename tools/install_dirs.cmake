# tavrena_require_within_prefix(<variable>...): stops the configure when one of the install
# folders named leaves the prefix, absolute or by "..". The program finds its extension relative
# to itself, so both must move with the prefix.
function(tavrena_require_within_prefix)
  foreach(_dir IN LISTS ARGN)
    cmake_path(SET _normal NORMALIZE "${${_dir}}")
    if(IS_ABSOLUTE "${${_dir}}" OR _normal MATCHES "^\\.\\.(/|$)")
      message(FATAL_ERROR "${_dir} must be a folder within the prefix, not ${${_dir}}: the program finds its extension relative to itself")
    endif()
  endforeach()
endfunction()
