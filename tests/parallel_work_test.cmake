# The ordered run of common/parallel_work.h and the encoder's picture cache.
vorel_test(parallel_work_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parallel_work_test.cpp
  PARTS vorel_encoder vorel_decoder vorel_definition vorel_raster vorel_common
  LIBS TBB::tbb)
