"""The package as a user gets it, offline: the wheel that `python3 -m build --no-isolation --wheel`
makes with flit_core, installed into a fresh venv; and the package that `cmake --install` puts
beside the library, which loads that library without VLCR_LIBRARY."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MODULES = ["__init__", "_codes", "_device", "_errors", "_library", "_values", "boards"]


def offline_env() -> dict:
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    for name in ("PYTHONPATH", "VLCR_LIBRARY"):
        env.pop(name, None)
    return env


class WheelTest(unittest.TestCase):
    def setUp(self) -> None:
        self.folder = tempfile.mkdtemp(prefix="vlcr-wheel-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        # A copy, so that the build leaves nothing in the source tree.
        source = shutil.copytree(SOURCE, os.path.join(self.folder, "src"),
                                 ignore=shutil.ignore_patterns("__pycache__", "dist", "*.egg-info"))
        done = subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--wheel",
                               "--outdir", os.path.join(self.folder, "dist"), source],
                              capture_output=True, text=True, env=offline_env())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.wheel = os.path.join(self.folder, "dist", "vlcr-1.0.0-py3-none-any.whl")

    def test_wheel_holds_the_package_its_type_marker_and_readme(self) -> None:
        with zipfile.ZipFile(self.wheel) as wheel:
            names = set(wheel.namelist())
            metadata = wheel.read("vlcr-1.0.0.dist-info/METADATA").decode()
        for module in MODULES:
            self.assertIn(f"vlcr/{module}.py", names)
        self.assertIn("vlcr/py.typed", names)
        self.assertNotIn("vlcr/_install.py", names)  # only cmake --install knows the prefix
        self.assertIn("Name: vlcr\n", metadata)
        self.assertIn("Version: 1.0.0\n", metadata)
        self.assertIn("Description-Content-Type: text/markdown\n", metadata)
        with open(os.path.join(SOURCE, "README.md")) as readme:
            self.assertIn(readme.read().strip(), metadata)

    def test_wheel_installs_into_a_fresh_venv_offline(self) -> None:
        venv = os.path.join(self.folder, "venv")
        made = subprocess.run([sys.executable, "-m", "venv", venv], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        python = os.path.join(venv, "bin", "python")
        done = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps", self.wheel],
                              capture_output=True, text=True, env=offline_env())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        found = subprocess.run([python, "-c", "import vlcr; print(vlcr.__file__, vlcr.__version__, vlcr.library_path())"],
                               capture_output=True, text=True, env=offline_env(), cwd=self.folder)
        self.assertEqual(found.returncode, 0, found.stderr)
        path, version, library = found.stdout.split()
        self.assertTrue(path.startswith(venv), path)
        self.assertEqual(version, "1.0.0")
        # No install prefix known: the default installation, else the loader's search.
        self.assertIn(library, ["/usr/local/lib/libvlcr.so.1.0", "libvlcr.so.1.0"])


@unittest.skipUnless(os.environ.get("VLCR_BUILD_DIR"), "needs VLCR_BUILD_DIR, the build to install")
class CmakeInstallTest(unittest.TestCase):
    def test_installed_package_loads_the_library_of_its_prefix(self) -> None:
        with tempfile.TemporaryDirectory(prefix="vlcr-install-") as prefix:
            build = os.environ["VLCR_BUILD_DIR"]
            for extra in ([], ["--component", "python"]):
                done = subprocess.run(["cmake", "--install", build, "--prefix", prefix, *extra],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            site = os.path.join(prefix, "lib", "python3", "dist-packages")
            env = dict(offline_env(), PYTHONPATH=site, VLCR_SIM_STATE_DIR=os.path.join(prefix, "state"))
            env.pop("VLCR_BOARDS_PATH", None)
            libraries = [os.path.join(root, name) for root, _, names in os.walk(prefix)
                         for name in names if name == "libvlcr.so.1.0"]
            found = subprocess.run([sys.executable, "-c", "import vlcr; print(vlcr.library_path())"],
                                   capture_output=True, text=True, env=env, cwd=prefix)
            self.assertEqual(found.returncode, 0, found.stderr)
            self.assertEqual([found.stdout.strip()], libraries)
            # The installed example under the installed simulator, with no VLCR_LIBRARY.
            sim = os.path.join(prefix, "bin", "vlcr-sim")
            if not os.path.exists(sim):
                return
            example = os.path.join(prefix, "share", "doc", "vlcr", "python", "readings.py")
            ran = subprocess.run([sim, sys.executable, example, "-n", "2"], capture_output=True, text=True,
                                 env=env, cwd=prefix, timeout=60)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            self.assertEqual(len(ran.stdout.splitlines()), 3)
            # The board descriptions of the prefix, too.
            described = subprocess.run([sim, sys.executable, "-c", "import vlcr; print(vlcr.Device('SIM0').description.path)"],
                                       capture_output=True, text=True, env=env, cwd=prefix, timeout=60)
            self.assertEqual(described.returncode, 0, described.stderr)
            self.assertEqual(described.stdout.strip(), os.path.join(prefix, "share", "vlcr", "boards", "vlcr-sim.board"))


if __name__ == "__main__":
    unittest.main()
