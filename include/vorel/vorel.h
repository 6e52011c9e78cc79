/* libvorel: reading and writing Vorel sets from C.
 *
 * A set is a definition file "_.vrldef" with its part pictures beside it (a
 * run folder), or one archive holding both. Each picture of a set is rebuilt
 * from the parts on its route alone, so reading one picture reads only those
 * parts, and from an archive only those members.
 *
 *   vorel_set* set;
 *   if (vorel_open("set.vorel", &set) != VOREL_OK) {
 *     fprintf(stderr, "%s\n", vorel_last_error());
 *     return 1;
 *   }
 *   size_t i;
 *   vorel_image image;
 *   if (vorel_find(set, "chara\\face_smile.png", &i) == VOREL_OK &&
 *       vorel_decode_alloc(set, i, VOREL_RGBA, &image) == VOREL_OK) {
 *     ... image.width x image.height pixels, image.stride bytes a row ...
 *     vorel_image_free(&image);
 *   }
 *   vorel_close(set);
 *
 * Threads: a vorel_set may be used from several threads at once for every
 * call that takes a const vorel_set* (counting, names, look-ups, decoding);
 * only vorel_close must run alone, after the others have returned. Reads
 * from one archive take turns, the decoding of parts runs side by side.
 * Encodes take turns across the whole process.
 *
 * Errors: every call that can fail returns a vorel_status; VOREL_OK (0) is
 * success. vorel_last_error() then gives the message of the calling
 * thread's last failure (UTF-8), valid until its next call into the library.
 *
 * Strings are UTF-8. Recorded names use "\" between folders; look-ups also
 * take "/" and ignore the case of ASCII letters.
 */
#ifndef VOREL_VOREL_H_
#define VOREL_VOREL_H_

#include <stddef.h>
#include <stdint.h>

#if defined(VOREL_BUILDING_LIBRARY)
#define VOREL_API __attribute__((visibility("default")))
#else
#define VOREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VOREL_VERSION_MAJOR 0
#define VOREL_VERSION_MINOR 1
#define VOREL_VERSION_PATCH 0

typedef enum vorel_status {
  VOREL_OK = 0,
  VOREL_ERROR_ARGUMENT = 1,   /* a null pointer, an index out of range, a bad setting */
  VOREL_ERROR_NOT_FOUND = 2,  /* nothing at the path, or no picture of that name */
  VOREL_ERROR_FORMAT = 3,     /* no set, or a damaged one: definition, archive, picture file */
  VOREL_ERROR_INCOMPLETE = 4, /* a part on the picture's route is missing or unreadable */
  VOREL_ERROR_BUFFER = 5,     /* the caller's buffer is too small for the picture */
  VOREL_ERROR_IO = 6,         /* a file could not be read or written */
  VOREL_ERROR_MEMORY = 7,     /* out of memory */
  VOREL_ERROR_STOPPED = 8,    /* a callback asked to stop */
  VOREL_ERROR_VERIFY = 9,     /* an encode's verify found a picture that decodes otherwise */
  VOREL_ERROR_INTERNAL = 10
} vorel_status;

/* The library's version, "MAJOR.MINOR.PATCH"; it may differ from the
 * VOREL_VERSION_* of the header a program was built with. */
VOREL_API const char* vorel_version(void);
/* A short English text for a status, "unknown status" for any other value. */
VOREL_API const char* vorel_status_text(vorel_status status);
/* The message of the calling thread's last failure; "" when there was none. */
VOREL_API const char* vorel_last_error(void);

/* ---- Reading ---------------------------------------------------------- */

typedef struct vorel_set vorel_set;

/* The pixel layouts a picture is delivered in: 8 bits a sample, rows top to
 * bottom. RGBA gives alpha 255 where the picture has none; RGB gives the
 * colour channels of a picture with alpha, its alpha left out. */
typedef enum vorel_format { VOREL_RGB = 3, VOREL_RGBA = 4 } vorel_format;

typedef struct vorel_picture_info {
  const char* name; /* as recorded; valid until vorel_close */
  uint32_t width;   /* 0 x 0 when no part on the route tells the size */
  uint32_t height;
  int has_alpha; /* 1 when the picture has an alpha channel */
} vorel_picture_info;

typedef struct vorel_image {
  uint8_t* pixels; /* height rows of stride bytes */
  uint32_t width;
  uint32_t height;
  size_t stride;
  vorel_format format;
} vorel_image;

/* Opens the set at path: a definition file (".vrldef"), an archive
 * (".vorel", ".zip.vorel", ".zip") or a run folder (the folder holding
 * "_.vrldef"). Reads the definition, and for an archive its directory.
 * VOREL_ERROR_NOT_FOUND when nothing is at path, VOREL_ERROR_FORMAT when it
 * is no set or a damaged one. *set is NULL on failure. */
VOREL_API vorel_status vorel_open(const char* path, vorel_set** set);
/* Closes a set; NULL does nothing. Names it gave become invalid. */
VOREL_API void vorel_close(vorel_set* set);

/* The number of pictures; 0 for NULL. */
VOREL_API size_t vorel_count(const vorel_set* set);
/* Picture index's name, size and alpha. The size may need the header of the
 * part that gives the canvas its size: from an archive that member is read.
 * has_alpha is 1 when the rebuilt picture has a pixel less than opaque; this
 * rebuilds the picture once (the answer is kept, and a decode keeps it too). */
VOREL_API vorel_status vorel_picture(const vorel_set* set, size_t index, vorel_picture_info* info);
/* The index of the first picture recorded as name (ASCII case ignored, "/"
 * taken for "\"); VOREL_ERROR_NOT_FOUND when there is none. */
VOREL_API vorel_status vorel_find(const vorel_set* set, const char* name, size_t* index);

/* The set's definition as `vorel info --json` prints it (UTF-8 JSON), into
 * *json; free it with vorel_free. */
VOREL_API vorel_status vorel_info_json(const vorel_set* set, char** json);

/* Decodes picture index into the caller's buffer: height rows of stride
 * bytes (stride >= width x channels) in buffer_size bytes. The picture's size
 * is that of vorel_picture; VOREL_ERROR_BUFFER when it does not fit, and
 * VOREL_ERROR_INCOMPLETE (nothing written) when a part of its route cannot
 * be had. */
VOREL_API vorel_status vorel_decode(const vorel_set* set, size_t index, vorel_format format,
                                    uint8_t* pixels, size_t stride, size_t buffer_size);
/* The same into a buffer the library allocates (rows packed, stride = width x
 * channels); free it with vorel_image_free. */
VOREL_API vorel_status vorel_decode_alloc(const vorel_set* set, size_t index, vorel_format format,
                                          vorel_image* image);
/* Frees what vorel_decode_alloc gave and clears *image; NULL does nothing. */
VOREL_API void vorel_image_free(vorel_image* image);

/* Called once for each picture in order; image is valid during the call
 * only. Returning nonzero stops the decode with VOREL_ERROR_STOPPED. */
typedef int (*vorel_picture_callback)(void* user, size_t index, const char* name,
                                      const vorel_image* image);
/* Decodes every picture, several at once on worker threads, and calls
 * callback for each in order on the calling thread. Stops at the first
 * picture that fails, with its status. */
VOREL_API vorel_status vorel_decode_all(const vorel_set* set, vorel_format format,
                                        vorel_picture_callback callback, void* user);

/* ---- Writing ---------------------------------------------------------- */

/* The settings of `vorel encode`, with its defaults from
 * vorel_encode_settings_init. */
typedef struct vorel_encode_settings {
  const char* rule;      /* "exact" (default), "a", "b" or "c" */
  int tolerance;         /* 0..255, for the rules a, b and c (default 5) */
  int cut_percent;       /* 0..100 (default 20); -1 links pairs of any similarity */
  const char* part_type; /* "png" (default), "bmp" or "jxl" */
  int effort;            /* JPEG XL effort 1..9 of jxl parts (default 4) */
  int optimize;          /* smaller png parts (default 0) */
  int recursive;         /* folders among the paths: with their sub-folders (default 0) */
  int archive;           /* 1: one archive Vorel_<time>.vorel, 0: a run folder (default) */
  int verify;            /* 1: decode every picture again and compare (default 0) */
  int threads;           /* worker threads, 0 = one per core (default) */
  uint64_t memory_mib;   /* MiB of pictures to hold at once, 0 = half of memory (default) */
} vorel_encode_settings;

VOREL_API void vorel_encode_settings_init(vorel_encode_settings* settings);

/* Encodes the picture files at paths (in that order; a picture's recorded
 * name is its last folder and file name) and the pictures of the folders
 * among them (with recursive, of their sub-folders too, recorded by their
 * path from the named folder on) into a new run folder or archive under
 * output_folder, as `vorel encode` does. A path that is neither a picture
 * file nor a folder is VOREL_ERROR_ARGUMENT, a folder that cannot be read
 * VOREL_ERROR_IO, and nothing is written then. *out_path receives its path (free it with
 * vorel_free) when out_path is not NULL. settings NULL takes the defaults. */
VOREL_API vorel_status vorel_encode_files(const char* const* paths, size_t count,
                                          const char* output_folder,
                                          const vorel_encode_settings* settings, char** out_path);

/* One picture in memory for vorel_encode_pictures. */
typedef struct vorel_input_picture {
  const char* name; /* the name to record, "\\" or "/" between folders: "chara\\face.png";
                       it must end in .png, .bmp, .jxl or .webp */
  const uint8_t* pixels;
  uint32_t width;
  uint32_t height;
  size_t stride;
  vorel_format format; /* RGBA pictures keep their alpha */
} vorel_input_picture;

/* The same for pictures in memory, each recorded under its name. Each is
 * written to a temporary folder in the type of its name's extension (every
 * one of them lossless), encoded from there as files are, and the folder
 * removed. Names must be distinct, ASCII case ignored. */
VOREL_API vorel_status vorel_encode_pictures(const vorel_input_picture* pictures, size_t count,
                                             const char* output_folder,
                                             const vorel_encode_settings* settings,
                                             char** out_path);

/* Frees a string the library returned; NULL does nothing. */
VOREL_API void vorel_free(void* p);

#ifdef __cplusplus
}
#endif

#endif /* VOREL_VOREL_H_ */
