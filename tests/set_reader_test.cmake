# Reading single pictures of a set made by the encoder: route-only
# decoding from run folders, definitions and archives.
vorel_test(set_reader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/set_reader_test.cpp
  PARTS vorel_core)
