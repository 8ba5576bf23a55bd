# VM_SANITIZE=address gives ASan+UBSan, VM_SANITIZE=thread gives TSan.
if(VM_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # GCC warns (-Wtsan) wherever a standalone atomic_thread_fence is inlined
  # (Boost.Asio's executor uses them); that is a note on the tool, not on our
  # code, and must not fail a -Werror build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
elseif(NOT VM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VM_SANITIZE must be empty, 'address' or 'thread'")
endif()
