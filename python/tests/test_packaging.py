"""`pip install --no-build-isolation` of python/ works offline with the setuptools at hand, and
installs the package with its type marker."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


class PackagingTest(unittest.TestCase):
    def test_pip_installs_the_package_offline(self) -> None:
        if subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode != 0:
            self.skipTest("no pip for this interpreter")
        with tempfile.TemporaryDirectory() as folder:
            # A copy, so that the build leaves nothing in the source tree.
            source = shutil.copytree(SOURCE, os.path.join(folder, "src"),
                                     ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
            target = os.path.join(folder, "site")
            env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
            env.pop("PYTHONPATH", None)
            done = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
                                   "--target", target, source], capture_output=True, text=True, env=env)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            found = subprocess.run([sys.executable, "-c", "import vlcr; print(vlcr.__file__, vlcr.__version__)"],
                                   capture_output=True, text=True, env=dict(env, PYTHONPATH=target), cwd=folder)
            self.assertEqual(found.returncode, 0, found.stderr)
            path, version = found.stdout.split()
            self.assertTrue(path.startswith(os.path.join(target, "vlcr")), path)
            self.assertEqual(version, "1.0.0")
            self.assertTrue(os.path.exists(os.path.join(target, "vlcr", "py.typed")))


if __name__ == "__main__":
    unittest.main()
