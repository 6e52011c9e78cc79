// The Python module vorel, over libvorel's C API (pybind11).
//
// Pictures come back as numpy arrays that own the library's buffer, so a
// decode is not copied again; the interpreter lock is released while the
// library works, so threads decode side by side.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorel/vorel.h"

namespace py = pybind11;

namespace {

// vorel.Error, made when the module is imported.
PyObject* g_error_type = nullptr;

// Builds the Python exception by calling the class with the status as an int and the text, makes
// it the pending error, then throws error_already_set, which picks that pending error up and
// carries it to the Python caller. It touches Python objects, so the interpreter lock must be
// held, and g_error_type must already be set.
[[noreturn]] void Raise(vorel_status status, const std::string& message) {
  py::object error =
      py::reinterpret_borrow<py::object>(g_error_type)(static_cast<int>(status), message);
  PyErr_SetObject(g_error_type, error.ptr());
  throw py::error_already_set();
}

// For library calls made with the lock held. Where the lock is released, the caller copies the
// error text itself and calls Raise once the lock is back.
void Check(vorel_status status) {
  if (status != VOREL_OK) Raise(status, vorel_last_error());
}

class Set {
 public:
  explicit Set(const std::string& path) {
    // The handle stays in a local until the open has succeeded. A constructor that throws never
    // gets its destructor run, so the member is filled in last.
    vorel_set* set = nullptr;
    vorel_status status;
    std::string error;
    {
      py::gil_scoped_release unlocked;
      status = vorel_open(path.c_str(), &set);
      // The text is copied right beside the failed call, before waiting for the lock. The
      // exception itself has to wait, since creating it needs the interpreter.
      if (status != VOREL_OK) error = vorel_last_error();
    }
    // A missing set becomes the builtin FileNotFoundError, not vorel.Error, so the usual Python
    // handling of a missing file applies.
    if (status == VOREL_ERROR_NOT_FOUND) {
      PyErr_SetString(PyExc_FileNotFoundError, error.c_str());
      throw py::error_already_set();
    }
    if (status != VOREL_OK) Raise(status, error);
    set_ = set;
    path_ = path;
  }
  ~Set() { vorel_close(set_); }
  // The handle has one owner. A copy would hold the same pointer and close it a second time.
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;

  size_t Count() const { return vorel_count(Open()); }

  std::string Name(size_t index) const {
    vorel_picture_info info{};
    Check(vorel_picture(Open(), Index(index), &info));
    return info.name;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < Count(); ++i) names.push_back(Name(i));
    return names;
  }

  // The index of key: a name (KeyError when the set has none) or an index
  // (negative from the end; IndexError beyond the set).
  size_t IndexOf(const py::object& key) const {
    if (py::isinstance<py::str>(key)) {
      const std::string name = key.cast<std::string>();
      size_t index = 0;
      const vorel_status status = vorel_find(Open(), name.c_str(), &index);
      // Only a missing name turns into KeyError; other failures go on to Check and become
      // vorel.Error.
      if (status == VOREL_ERROR_NOT_FOUND) throw py::key_error(name);
      Check(status);
      return index;
    }
    // In Python bool is a kind of int, so True passes here and means index 1.
    if (py::isinstance<py::int_>(key)) {
      const auto i = key.cast<long long>();
      const auto count = static_cast<long long>(Count());
      // The count is made signed so that it can be negated. With 5 pictures, -5 to 4 are accepted:
      // -1 becomes 4 and -5 becomes 0, while -6 and 5 raise IndexError.
      if (i < -count || i >= count) throw py::index_error("picture index out of range");
      return static_cast<size_t>(i < 0 ? i + count : i);
    }
    throw py::type_error("a picture is given by its name (str) or its index (int)");
  }

  bool Contains(const py::object& key) const {
    // A key that is not a string is answered before the library is asked, so 0 in s is False even
    // though s[0] may decode a picture.
    if (!py::isinstance<py::str>(key)) return false;
    size_t index = 0;
    return vorel_find(Open(), key.cast<std::string>().c_str(), &index) == VOREL_OK;
  }

  // Resolves the key, picks the pixel format, decodes with the lock released, then wraps the
  // library's buffer in an array without copying it.
  py::array Decode(const py::object& key, py::object alpha) const {
    const size_t index = IndexOf(key);
    vorel_picture_info info{};
    Check(vorel_picture(Open(), index, &info));
    // None follows the picture's own alpha, while True or False forces four or three channels.
    const bool rgba = alpha.is_none() ? info.has_alpha != 0 : alpha.cast<bool>();
    // On the heap because the image must outlive this call: the array's owner takes it over below.
    // Until then the unique_ptr deletes the struct if anything throws.
    auto image = std::make_unique<vorel_image>();
    vorel_status status;
    std::string error;
    {
      py::gil_scoped_release unlocked;
      status = vorel_decode_alloc(Open(), index, rgba ? VOREL_RGBA : VOREL_RGB, image.get());
      if (status != VOREL_OK) error = vorel_last_error();
    }
    if (status != VOREL_OK) Raise(status, error);
    const auto channels = static_cast<py::ssize_t>(rgba ? 4 : 3);
    // numpy counts rows first. A 640 x 480 RGB picture gives shape 480, 640, 3 and strides of the
    // row stride, 3 and 1 bytes; the row stride is the library's, so padded rows are read
    // correctly.
    const std::vector<py::ssize_t> shape = {image->height, image->width, channels};
    const std::vector<py::ssize_t> strides = {static_cast<py::ssize_t>(image->stride), channels, 1};
    // Fetched before release() below empties the unique_ptr.
    uint8_t* pixels = image->pixels;
    // The array owns the library's buffer and frees it when it goes.
    py::capsule owner(image.release(), [](void* p) {
      // Two allocations are undone here: the library frees the pixels it made, and delete matches
      // the make_unique of the struct.
      auto* owned = static_cast<vorel_image*>(p);
      vorel_image_free(owned);
      delete owned;
    });
    // Passing owner as the base makes numpy refer to the pixels; without a base, pybind11 would
    // copy them.
    return py::array_t<uint8_t>(shape, strides, pixels, owner);
  }

  py::dict Picture(const py::object& key) const {
    const size_t index = IndexOf(key);
    vorel_picture_info info{};
    Check(vorel_picture(Open(), index, &info));
    py::dict d;
    d["name"] = info.name;
    d["width"] = info.width;
    d["height"] = info.height;
    d["has_alpha"] = info.has_alpha != 0;
    return d;
  }

  py::object Info() const {
    char* json = nullptr;
    Check(vorel_info_json(Open(), &json));
    // Hands the library's text back to vorel_free on every way out, including when json.loads
    // throws.
    const std::unique_ptr<char, decltype(&vorel_free)> owned(json, &vorel_free);
    return py::module_::import("json").attr("loads")(std::string(json));
  }

  // Clearing the pointer keeps the destructor from closing the same handle again and makes Open
  // raise from now on. The path is a separate copy and stays readable.
  void Close() {
    vorel_close(set_);
    set_ = nullptr;
  }
  const std::string& Path() const { return path_; }

 private:
  // The gate to the handle for the methods that read the set: after Close it raises vorel.Error
  // instead of passing null to the library.
  const vorel_set* Open() const {
    if (set_ == nullptr) Raise(VOREL_ERROR_ARGUMENT, "the set is closed");
    return set_;
  }
  size_t Index(size_t index) const {
    if (index >= Count()) throw py::index_error("picture index out of range");
    return index;
  }

  vorel_set* set_ = nullptr;
  std::string path_;
};

// The settings of vorel.encode's keywords, on the library's defaults.
vorel_encode_settings Settings(const py::kwargs& kwargs, std::vector<std::string>& texts) {
  vorel_encode_settings s;
  // The defaults go in first, so a keyword that is not given keeps the library's value.
  vorel_encode_settings_init(&s);
  // The settings hold bare pointers into these strings. Without the reserve, the second push_back
  // could move the first string and leave its pointer dangling; keyword names are unique, so two
  // entries suffice. The vector belongs to the caller because the pointers are used after this
  // function returns.
  texts.reserve(2);  // rule and part_type keep their text here
  for (const auto& item : kwargs) {
    const std::string key = item.first.cast<std::string>();
    const py::handle value = item.second;
    if (key == "rule") {
      texts.push_back(value.cast<std::string>());
      s.rule = texts.back().c_str();
    } else if (key == "part_type") {
      texts.push_back(value.cast<std::string>());
      s.part_type = texts.back().c_str();
    } else if (key == "tolerance") {
      s.tolerance = value.cast<int>();
    } else if (key == "cut") {
      // None is passed on as -1, which keeps it distinct from a cut of 0.
      s.cut_percent = value.is_none() ? -1 : value.cast<int>();
    } else if (key == "effort") {
      s.effort = value.cast<int>();
    } else if (key == "optimize") {
      s.optimize = value.cast<bool>() ? 1 : 0;
    } else if (key == "recursive") {
      s.recursive = value.cast<bool>() ? 1 : 0;
    } else if (key == "archive") {
      s.archive = value.cast<bool>() ? 1 : 0;
    } else if (key == "verify") {
      s.verify = value.cast<bool>() ? 1 : 0;
    } else if (key == "threads") {
      s.threads = value.cast<int>();
    } else if (key == "memory_mib") {
      s.memory_mib = value.cast<uint64_t>();
    } else {
      // A misspelt keyword fails as it would for a plain Python function, instead of being
      // silently dropped.
      throw py::type_error("encode() got an unexpected keyword argument '" + key + "'");
    }
  }
  return s;
}

// Brings the inputs into one list, sorts its items into paths or named arrays, and makes a single
// library call with the lock released.
std::string Encode(const py::object& inputs, const py::object& out, const py::kwargs& kwargs) {
  const py::module_ os = py::module_::import("os");
  const std::string out_path = os.attr("fspath")(out).cast<std::string>();
  // Must live until the library call has ended, since settings points into it.
  std::vector<std::string> texts;
  const vorel_encode_settings settings = Settings(kwargs, texts);
  // A mapping of names to arrays, or a sequence of paths or of (name, array) pairs.
  py::list items;
  if (py::isinstance<py::dict>(inputs)) {
    for (const auto& item : inputs.cast<py::dict>()) {
      items.append(py::make_tuple(item.first, item.second));
    }
  } else {
    for (const py::handle item : inputs) items.append(item);
  }
  std::vector<std::string> paths;
  std::vector<std::string> names;
  std::vector<py::array_t<uint8_t, py::array::c_style | py::array::forcecast>> arrays;
  for (const py::handle item : items) {
    // Only a tuple counts as a picture in memory; anything else must be something os.fspath
    // accepts, or that raises TypeError.
    if (py::isinstance<py::tuple>(item)) {
      const py::tuple pair = item.cast<py::tuple>();
      if (pair.size() != 2) throw py::type_error("a picture in memory is a (name, array) pair");
      names.push_back(pair[0].cast<std::string>());
      // Converts to packed uint8 rows where needed, so slices and transposed views work too; an
      // array already in that form is not copied. On failure ensure returns an empty handle
      // instead of throwing, hence the test of !array.
      auto array = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>::ensure(pair[1]);
      if (!array || array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4)) {
        throw py::value_error(names.back() + ": an array of height x width x 3 or 4 is needed");
      }
      // Names and arrays grow in step, so names[i] belongs to arrays[i]. Holding the array here
      // also keeps its pixels alive while the lock is released.
      arrays.push_back(std::move(array));
    } else {
      paths.push_back(os.attr("fspath")(item).cast<std::string>());
    }
  }
  // Empty inputs pass this test and go to vorel_encode_files with a count of zero.
  if (!paths.empty() && !arrays.empty()) {
    throw py::type_error("encode() takes paths or pictures in memory, not both at once");
  }
  char* made = nullptr;
  vorel_status status;
  std::string error;
  if (!arrays.empty()) {
    std::vector<vorel_input_picture> pictures;
    for (size_t i = 0; i < arrays.size(); ++i) {
      const auto& a = arrays[i];
      // Shape is height, width, channels, so width is shape(1). An array of 480 x 640 x 3 is
      // passed as width 640, height 480 and a stride of 1920 bytes.
      pictures.push_back({names[i].c_str(), a.data(), static_cast<uint32_t>(a.shape(1)),
                          static_cast<uint32_t>(a.shape(0)), static_cast<size_t>(a.strides(0)),
                          a.shape(2) == 4 ? VOREL_RGBA : VOREL_RGB});
    }
    // All pointers are gathered before this, as reading the arrays needs the lock. It is taken
    // back at the end of the block, before Raise can run.
    py::gil_scoped_release unlocked;
    status =
        vorel_encode_pictures(pictures.data(), pictures.size(), out_path.c_str(), &settings, &made);
    if (status != VOREL_OK) error = vorel_last_error();
  } else {
    std::vector<const char*> c_paths;
    for (const std::string& p : paths) c_paths.push_back(p.c_str());
    py::gil_scoped_release unlocked;
    status = vorel_encode_files(c_paths.data(), c_paths.size(), out_path.c_str(), &settings, &made);
    if (status != VOREL_OK) error = vorel_last_error();
  }
  if (status != VOREL_OK) Raise(status, error);
  // Copied so that the library's string can be freed before returning.
  const std::string result = made;
  vorel_free(made);
  return result;
}

}  // namespace

PYBIND11_MODULE(vorel, m) {
  m.doc() =
      "Read and write Vorel sets: sets of similar pictures stored as a few whole\n"
      "pictures and the differences between them.\n\n"
      "    s = vorel.open('set.vorel')\n"
      "    pixels = s['chara\\\\face_smile.png']   # numpy array, height x width x 3\n\n"
      "Reading one picture reads only the parts on its route.";
  m.attr("__version__") = vorel_version();

  py::object builtins = py::module_::import("builtins");
  py::dict namespace_;
  // The class source runs in a fresh namespace, where names such as Exception and super are found
  // through this entry.
  namespace_["__builtins__"] = builtins;
  // The constructor's order, code then message, must match the call in Raise.
  py::exec(R"(
class Error(Exception):
    """A failure of the library: code is the library's status (an int),
    message its text."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message

    def __str__(self):
        return self.message
)",
           namespace_);
  py::object error = namespace_["Error"];
  // The fresh namespace has no module name of its own, so it is set here for tracebacks to show
  // vorel.Error.
  error.attr("__module__") = "vorel";
  m.attr("Error") = error;
  // The global is a bare pointer, so it takes a reference of its own. The type then stays valid
  // even if the module's Error attribute is deleted or replaced.
  g_error_type = error.ptr();
  Py_INCREF(g_error_type);

  // Iteration walks a list of names taken when it starts. __enter__ yields the same Python object,
  // since pybind11 recognises the instance it already holds, and __exit__ returns None, so an
  // exception in the with block carries on.
  py::class_<Set>(m, "Set",
                  "An open set. len(s) is its number of pictures; iterating gives their\n"
                  "recorded names; s[name] or s[i] decodes one picture into a numpy array.\n"
                  "One set may be read from several threads at once.")
      .def("__len__", &Set::Count)
      .def(
          "__iter__", [](const Set& s) { return py::iter(py::cast(s.Names())); },
          "The recorded names, in the set's order.")
      .def("__contains__", &Set::Contains, "Whether the set records a picture of this name.")
      .def(
          "__getitem__",
          [](const Set& s, const py::object& key) { return s.Decode(key, py::none()); },
          "The picture by name (ASCII case ignored, '\\\\' or '/' between folders) or index,\n"
          "as a uint8 array of height x width x 3 (RGB), or x 4 (RGBA) when it has alpha.\n"
          "KeyError for a name the set does not record, IndexError beyond the set.")
      .def("decode", &Set::Decode, py::arg("key"), py::arg("alpha") = py::none(),
           "The picture as s[key] gives it; alpha=True gives RGBA (alpha 255 where the\n"
           "picture has none), alpha=False RGB.")
      .def("names", &Set::Names, "The recorded names, in the set's order.")
      .def("picture", &Set::Picture, py::arg("key"),
           "A dict of the picture's name, width, height and has_alpha, without decoding it.")
      .def("info", &Set::Info,
           "The definition as `vorel info --json` prints it, as a dict: NumOfObjPics,\n"
           "NumOfDivPics, ObjPics (each with its operations) and DivPics.")
      .def("close", &Set::Close, "Closes the set; using it afterwards raises vorel.Error.")
      .def("__enter__", [](Set& s) -> Set& { return s; })
      .def("__exit__", [](Set& s, const py::args&) { s.Close(); })
      .def_property_readonly("path", &Set::Path, "The path the set was opened from.")
      .def("__repr__", [](const Set& s) {
        // repr quotes the path and doubles its backslashes. It needs no open handle, so a closed
        // set can still be printed.
        return "<vorel.Set " + py::repr(py::str(s.Path())).cast<std::string>() + ">";
      });

  m.def(
      "open",
      [](const py::object& path) {
        // fspath admits str and pathlib paths alike. The unique_ptr passes ownership to the Python
        // object, whose end runs the destructor.
        return std::make_unique<Set>(
            py::module_::import("os").attr("fspath")(path).cast<std::string>());
      },
      py::arg("path"),
      "Opens the set at path: a definition file (.vrldef), an archive (.vorel,\n"
      ".zip.vorel, .zip) or a run folder. FileNotFoundError when nothing is there,\n"
      "vorel.Error when it is no set or a damaged one.");
  // Only inputs and out are named here; the remaining keywords arrive as kwargs and are checked in
  // Settings.
  m.def("encode", &Encode, py::arg("inputs"), py::arg("out"),
        "Encodes pictures into a new run folder (or, with archive=True, one archive)\n"
        "under the folder out, and returns its path.\n\n"
        "inputs: picture files or folders (paths), or pictures in memory: a dict of\n"
        "names to arrays, or (name, array) pairs. An array is uint8 height x width x 3\n"
        "or x 4 (opaque); its name, such as 'chara\\\\face.png', is recorded as given and\n"
        "must end in .png, .bmp, .jxl or .webp.\n\n"
        "Keywords, as `vorel encode` takes them: rule ('exact', 'a', 'b', 'c'),\n"
        "tolerance, cut (percent, None for no cut-off), part_type ('png', 'bmp',\n"
        "'jxl'), effort, optimize, recursive, archive, verify, threads, memory_mib.");
}
