#!/usr/bin/env python3
"""Writes the files of the `vlcr config check` cases into DIRECTORY, one
NN.conf each, for tests in other languages that read the same files."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import config_check_test  # noqa: E402


def main(directory):
    os.makedirs(directory, exist_ok=True)
    for number, (_, content, _) in enumerate(config_check_test.CASES):
        with open(os.path.join(directory, f"{number:02d}.conf"), "wb") as file:
            file.write(content)


if __name__ == "__main__":
    main(sys.argv[1])
