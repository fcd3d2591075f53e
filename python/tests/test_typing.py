"""mypy --strict (Debian python3-mypy) passes on the package, its example and every Python example
of docs/bindings.md, so that the types a user's checker sees are the ones the code keeps."""

from __future__ import annotations

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = os.path.join(HERE, "..")
DOCS = [os.path.join(HERE, "..", "..", "docs", "bindings.md"), os.path.join(HERE, "..", "..", "README.md")]


def documented_examples() -> list:
    """Every ```python block of the documents, as (where, text)."""
    blocks = []
    for path in DOCS:
        with open(path) as file:
            text = file.read()
        for number, match in enumerate(re.finditer(r"```python\n(.*?)```", text, re.S), 1):
            blocks.append((f"{os.path.basename(path)} #{number}", match.group(1)))
    return blocks


class TypingTest(unittest.TestCase):
    def test_mypy_strict_passes_on_the_package_the_example_and_the_documented_examples(self) -> None:
        examples = documented_examples()
        self.assertGreaterEqual(len(examples), 2, "docs/bindings.md and README.md show Python examples")
        with tempfile.TemporaryDirectory(prefix="vlcr-mypy-") as folder:
            files = []
            for number, (where, text) in enumerate(examples):
                path = os.path.join(folder, f"doc_example_{number}.py")
                with open(path, "w") as file:
                    file.write(f"# {where}\n{text}")
                files.append(path)
            done = subprocess.run(
                [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir",
                 os.path.join(folder, "cache"), os.path.join(PYTHON, "vlcr"),
                 os.path.join(PYTHON, "examples", "readings.py"), *files],
                capture_output=True, text=True, env=dict(os.environ, MYPYPATH=PYTHON))
            shown = done.stdout + done.stderr
            for number, (where, _) in enumerate(examples):
                shown = shown.replace(f"doc_example_{number}.py", where)
            self.assertEqual(done.returncode, 0, shown)


if __name__ == "__main__":
    unittest.main()
