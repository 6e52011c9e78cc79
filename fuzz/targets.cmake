# The fuzz targets and the core parts each one links. A target t is built
# from t_fuzzer.cpp; its seeds are corpus/t/ and its saved findings
# regressions/t/, and VOREL_FUZZ_SEEDS_t names any further folders of seeds.
set(VOREL_FUZZ_TARGETS read_definition bmp png png_paths jpeg jxl webp decode archive forest_text
    archive_set)
set(VOREL_FUZZ_PARTS_read_definition vorel_definition vorel_raster vorel_common)
# The reader starts from the deep routes the forest text target keeps as well.
set(VOREL_FUZZ_SEEDS_read_definition fuzz/regressions/forest_text)
set(VOREL_FUZZ_PARTS_bmp vorel_raster vorel_common)
set(VOREL_FUZZ_PARTS_png vorel_raster vorel_common)
set(VOREL_FUZZ_PARTS_png_paths vorel_raster vorel_common)
# The two ways a PNG is read are compared on every PNG the project keeps.
set(VOREL_FUZZ_SEEDS_png_paths fuzz/corpus/png fuzz/regressions/png tests/data/pngsuite/png)
set(VOREL_FUZZ_PARTS_jpeg vorel_raster vorel_common)
set(VOREL_FUZZ_PARTS_jxl vorel_raster vorel_common)
set(VOREL_FUZZ_PARTS_webp vorel_raster vorel_common)
set(VOREL_FUZZ_PARTS_decode vorel_decoder vorel_definition vorel_raster vorel_common)
set(VOREL_FUZZ_PARTS_archive vorel_decoder vorel_definition vorel_raster vorel_common)
set(VOREL_FUZZ_PARTS_forest_text vorel_decoder vorel_definition vorel_raster vorel_common)
set(VOREL_FUZZ_PARTS_archive_set vorel_decoder vorel_definition vorel_raster vorel_common)
# The set target starts from the archive target's seeds and findings too.
set(VOREL_FUZZ_SEEDS_archive_set fuzz/corpus/archive fuzz/regressions/archive)
# The forest text target starts from every definition the project keeps.
set(VOREL_FUZZ_SEEDS_forest_text fuzz/corpus/read_definition fuzz/regressions/decode)
