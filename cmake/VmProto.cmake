# vm_proto_library(<name> PROTOS <files...>)
#   Generates C++ from .proto files at build time with protoc; the generated
#   headers are included as "<dir under src>/<file>.pb.h".
function(vm_proto_library name)
  cmake_parse_arguments(A "" "" "PROTOS" ${ARGN})
  file(RELATIVE_PATH rel ${VM_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(out ${PROJECT_BINARY_DIR}/src/${rel})
  file(MAKE_DIRECTORY ${out})
  add_library(${name} STATIC ${A_PROTOS})
  protobuf_generate(TARGET ${name} LANGUAGE cpp
    IMPORT_DIRS ${CMAKE_CURRENT_SOURCE_DIR}
    PROTOC_OUT_DIR ${out})
  target_include_directories(${name} PUBLIC ${PROJECT_BINARY_DIR}/src ${out})
  target_link_libraries(${name} PUBLIC protobuf::libprotobuf)
endfunction()
