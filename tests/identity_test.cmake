# The fast encoder and decoder against the straightforward strategy kept in
# tests/reference/, on generated picture sets.
vorel_test(identity_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/identity_test.cpp
  LIBS vorel_bench_support)
