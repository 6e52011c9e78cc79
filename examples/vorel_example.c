/* vorel_example: lists a set's pictures, or writes one of them as a PPM
 * file, through libvorel.
 *
 *   vorel_example SET              one line per picture: name, size, alpha
 *   vorel_example SET NAME OUT     picture NAME into OUT (binary PPM)
 *
 * Build it against the installed library:
 *   cc vorel_example.c $(pkg-config --cflags --libs vorel) -o vorel_example
 */
#include <stdio.h>
#include <stdlib.h>
#include <vorel/vorel.h>

static int fail(const char* what) {
  fprintf(stderr, "vorel_example: %s: %s\n", what, vorel_last_error());
  return 1;
}

static int list(const vorel_set* set) {
  for (size_t i = 0; i < vorel_count(set); ++i) {
    vorel_picture_info info;
    if (vorel_picture(set, i, &info) != VOREL_OK) return fail("picture");
    printf("%s %ux%u%s\n", info.name, (unsigned)info.width, (unsigned)info.height,
           info.has_alpha ? " alpha" : "");
  }
  return 0;
}

static int write_one(const vorel_set* set, const char* name, const char* out_path) {
  size_t index;
  vorel_picture_info info;
  if (vorel_find(set, name, &index) != VOREL_OK) return fail("find");
  if (vorel_picture(set, index, &info) != VOREL_OK) return fail("picture");
  /* Rows of the caller's own stride: here padded to a multiple of 16 bytes. */
  const size_t stride = ((size_t)info.width * 3 + 15) / 16 * 16;
  const size_t size = stride * info.height;
  unsigned char* pixels = malloc(size);
  if (pixels == NULL) return 1;
  if (vorel_decode(set, index, VOREL_RGB, pixels, stride, size) != VOREL_OK) {
    free(pixels);
    return fail("decode");
  }
  FILE* out = fopen(out_path, "wb");
  if (out == NULL) {
    free(pixels);
    perror(out_path);
    return 1;
  }
  fprintf(out, "P6\n%u %u\n255\n", (unsigned)info.width, (unsigned)info.height);
  for (uint32_t y = 0; y < info.height; ++y) {
    fwrite(pixels + y * stride, 3, info.width, out);
  }
  free(pixels);
  return fclose(out) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    fprintf(stderr, "usage: vorel_example SET [NAME OUT.ppm]\n");
    return 2;
  }
  vorel_set* set;
  if (vorel_open(argv[1], &set) != VOREL_OK) return fail(argv[1]);
  const int status = argc == 2 ? list(set) : write_one(set, argv[2], argv[3]);
  vorel_close(set);
  return status;
}
