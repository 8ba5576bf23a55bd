# Per-target warnings. -Werror only when VM_WERROR is on (CI).
function(vm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
