"""The Python module vorel: round trips of pictures in memory and on disk,
look-ups by name and index, the failures it raises, and one set read from
several threads at once."""

import concurrent.futures
import json
import os
import subprocess
import tempfile
import unittest

import numpy as np

import vorel

try:
    from PIL import Image
except ImportError:  # Pillow is only needed for the interop test.
    Image = None


def chain(count, height=24, width=40, seed=5):
    """count similar RGB pictures: each the one before with one more patch."""
    rng = np.random.default_rng(seed)
    picture = rng.integers(16, 256, size=(height, width, 3), dtype=np.uint8)
    pictures = []
    for k in range(count):
        if k:
            picture = picture.copy()
            picture[8:11, 4 * k:4 * k + 4] = (40 * k, 3, 255 - 20 * k)
        pictures.append(picture)
    return pictures


class VorelTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = self.tmp.name

    def encode(self, inputs, **settings):
        out = os.path.join(self.dir, "out%d" % len(os.listdir(self.dir)))
        os.mkdir(out)
        return vorel.encode(inputs, out, **settings)

    def test_rgb_and_rgba_round_trips_by_name_and_index(self):
        pictures = chain(4)
        rgba = np.dstack([pictures[3], np.full(pictures[3].shape[:2], 255, np.uint8)])
        inputs = {
            "chara\\a.png": pictures[0],
            "chara/b.bmp": pictures[1],
            "chara\\sub\\c.webp": pictures[2],
            "chara\\d.png": rgba,
        }
        for archive in (False, True):
            with self.subTest(archive=archive):
                s = vorel.open(self.encode(inputs, archive=archive, verify=True))
                names = ["chara\\a.png", "chara\\b.bmp", "chara\\sub\\c.webp", "chara\\d.png"]
                self.assertEqual(len(s), 4)
                self.assertEqual(list(s), names)
                expected = pictures[:3] + [pictures[3]]
                for i, (name, picture) in enumerate(zip(names, expected)):
                    by_name = s[name]
                    self.assertEqual(by_name.dtype, np.uint8)
                    self.assertEqual(by_name.shape, picture.shape)
                    np.testing.assert_array_equal(by_name, picture)
                    np.testing.assert_array_equal(s[i], picture)
                    np.testing.assert_array_equal(s[name.upper().replace("\\", "/")], picture)
                    four = s.decode(name, alpha=True)
                    self.assertEqual(four.shape, picture.shape[:2] + (4,))
                    np.testing.assert_array_equal(four[:, :, :3], picture)
                    self.assertTrue((four[:, :, 3] == 255).all())
                    self.assertEqual(s.picture(i), {"name": name, "width": 40, "height": 24,
                                                    "has_alpha": False})
                np.testing.assert_array_equal(s[-1], pictures[3])
                self.assertIn("CHARA\\A.PNG", s)
                self.assertNotIn("chara\\x.png", s)

    def test_transparent_pictures_come_back_with_their_alpha(self):
        pictures = chain(2)
        h, w = pictures[0].shape[:2]
        bands = (np.arange(w)[None, :] + 2 * np.arange(h)[:, None]) % 4
        alpha = np.choose(bands, [0, 1, 128, 255]).astype(np.uint8)
        clear = [np.dstack([p, alpha]) for p in pictures]
        names = ["sprites\\a.png", "sprites\\b.png"]
        for archive in (False, True):
            with self.subTest(archive=archive):
                s = vorel.open(self.encode(dict(zip(names, clear)), archive=archive))
                self.assertEqual(list(s), names)
                for i, (name, want) in enumerate(zip(names, clear)):
                    np.testing.assert_array_equal(s[name], want)
                    np.testing.assert_array_equal(s[i], want)
                    self.assertTrue(s.picture(i)["has_alpha"])
                np.testing.assert_array_equal(s.decode(names[0], alpha=False), pictures[0])

    def test_an_opaque_near_copy_beside_a_transparent_picture_stays_opaque(self):
        pictures = chain(2)
        h, w = pictures[0].shape[:2]
        bands = (np.arange(w)[None, :] + 2 * np.arange(h)[:, None]) % 4
        alpha = np.choose(bands, [0, 1, 128, 255]).astype(np.uint8)
        inputs = {"s\\clear.png": np.dstack([pictures[0], alpha]), "s\\solid.png": pictures[1]}
        # Which worker differences the opaque picture varies from run to
        # run, so the pair goes through a few encodes.
        for round in range(6):
            with self.subTest(round=round):
                s = vorel.open(self.encode(inputs))
                self.assertFalse(s.picture(1)["has_alpha"])
                np.testing.assert_array_equal(s["s\\solid.png"], pictures[1])
                np.testing.assert_array_equal(s["s\\clear.png"], inputs["s\\clear.png"])

    def test_missing_names_and_indexes_raise(self):
        s = vorel.open(self.encode({"a\\a.png": chain(1)[0]}))
        with self.assertRaises(KeyError):
            s["a\\b.png"]
        with self.assertRaises(IndexError):
            s[1]
        with self.assertRaises(TypeError):
            s[1.5]
        with self.assertRaises(FileNotFoundError):
            vorel.open(os.path.join(self.dir, "missing.vorel"))
        junk = os.path.join(self.dir, "junk.vorel")
        with open(junk, "wb") as f:
            f.write(b"no archive")
        with self.assertRaises(vorel.Error) as raised:
            vorel.open(junk)
        self.assertEqual(raised.exception.code, 3)
        self.assertIn("junk.vorel", raised.exception.message)
        s.close()
        with self.assertRaises(vorel.Error):
            len(s)

    def test_what_cannot_be_stored_as_given_is_refused(self):
        picture = chain(1)[0]
        see_through = np.dstack([picture, np.full(picture.shape[:2], 128, np.uint8)])
        cases = [
            ({"a.jpg": picture}, vorel.Error),  # JPEG would change pixels
            ({"a.jpg": see_through}, vorel.Error),
            ({"a.png": picture[:, :, :2]}, ValueError),
            ([("a.png", picture), os.path.join(self.dir, "b.png")], TypeError),
        ]
        for inputs, error in cases:
            with self.subTest(inputs=list(inputs)), self.assertRaises(error):
                self.encode(inputs)
        with self.assertRaises(TypeError):
            self.encode({"a.png": picture}, colour=True)

    def test_info_gives_what_info_json_prints(self):
        run = self.encode({"set\\%d.png" % k: p for k, p in enumerate(chain(3))})
        info = vorel.open(run).info()
        self.assertEqual(info["NumOfObjPics"], 3)
        self.assertEqual([p["FileName"] for p in info["ObjPics"]],
                         ["set\\0.png", "set\\1.png", "set\\2.png"])
        cli = os.environ.get("VOREL_CLI")
        if cli:
            printed = subprocess.run([cli, "info", "--json", run], check=True,
                                     capture_output=True).stdout
            self.assertEqual(info, json.loads(printed))

    def test_one_set_read_from_four_threads(self):
        pictures = chain(6)
        s = vorel.open(self.encode({"t\\%d.png" % k: p for k, p in enumerate(pictures)},
                                   archive=True))

        def read_all(start):
            return all(np.array_equal(s[(start + k) % 6], pictures[(start + k) % 6])
                       for k in range(18))

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            self.assertTrue(all(pool.map(read_all, range(4))))

    @unittest.skipIf(Image is None, "Pillow is not installed")
    def test_files_in_and_pillow_out(self):
        folder = os.path.join(self.dir, "pics")
        os.mkdir(folder)
        paths = []
        for k, picture in enumerate(chain(3)):
            paths.append(os.path.join(folder, "p%d.png" % k))
            Image.fromarray(picture).save(paths[-1])
        s = vorel.open(self.encode(paths, part_type="jxl", archive=True))
        self.assertEqual(list(s), ["pics\\p0.png", "pics\\p1.png", "pics\\p2.png"])
        for name, path in zip(s, paths):
            back = Image.fromarray(s[name])
            self.assertEqual(back.mode, "RGB")
            np.testing.assert_array_equal(np.asarray(back), np.asarray(Image.open(path)))

    def test_docstrings_and_version(self):
        for thing in (vorel, vorel.open, vorel.encode, vorel.Set, vorel.Set.info):
            self.assertTrue(thing.__doc__, thing)
        self.assertRegex(vorel.__version__, r"^\d+\.\d+\.\d+$")


if __name__ == "__main__":
    unittest.main()
