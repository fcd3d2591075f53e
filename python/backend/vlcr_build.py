"""Build backend of the vlcr package: setuptools, with a fallback for a setuptools without `wheel`.

setuptools before 70.1 needs the separate `wheel` package to build a wheel. Offline, with
`pip install --no-build-isolation`, that package may be missing although setuptools is there, so
this backend then writes the (pure-Python, platform-independent) wheel itself from the metadata
that setuptools reads out of pyproject.toml. Everything else is setuptools' own.
"""

from __future__ import annotations

import base64
import hashlib
import os
import zipfile
from typing import Any, Dict, List, Optional

from setuptools import build_meta as _setuptools
from setuptools.build_meta import *  # noqa: F401,F403  (every hook that is not replaced below)

try:
    import wheel  # noqa: F401
    HAVE_WHEEL = True
except ImportError:
    HAVE_WHEEL = False

_TAG = "py3-none-any"


def _project() -> Dict[str, Any]:
    from setuptools.config.pyprojecttoml import read_configuration
    return read_configuration("pyproject.toml")["project"]


def _dist_name(project: Dict[str, Any]) -> str:
    return f"{project['name'].replace('-', '_')}-{project['version']}"


def _metadata(project: Dict[str, Any]) -> str:
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {project['version']}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    return "\n".join(lines) + "\n"


def _dist_info_files(project: Dict[str, Any]) -> Dict[str, str]:
    return {
        "METADATA": _metadata(project),
        "WHEEL": f"Wheel-Version: 1.0\nGenerator: vlcr_build\nRoot-Is-Purelib: true\nTag: {_TAG}\n",
    }


def _package_files() -> List[str]:
    from setuptools.config.pyprojecttoml import read_configuration
    tool = read_configuration("pyproject.toml").get("tool", {}).get("setuptools", {})
    data = tool.get("package-data", {})
    files = []
    for package in tool["packages"]:
        folder = package.replace(".", "/")
        extra = set(data.get(package, []))
        for entry in sorted(os.listdir(folder)):
            if entry.endswith(".py") or entry in extra:
                files.append(f"{folder}/{entry}")
    return files


def _record_line(path: str, content: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(content)}"


if not HAVE_WHEEL:

    def get_requires_for_build_wheel(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
        return []

    def prepare_metadata_for_build_wheel(metadata_directory: str,
                                         config_settings: Optional[Dict[str, Any]] = None) -> str:
        project = _project()
        dist_info = f"{_dist_name(project)}.dist-info"
        os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
        for name, text in _dist_info_files(project).items():
            with open(os.path.join(metadata_directory, dist_info, name), "w", encoding="utf-8") as out:
                out.write(text)
        return dist_info

    def build_wheel(wheel_directory: str, config_settings: Optional[Dict[str, Any]] = None,
                    metadata_directory: Optional[str] = None) -> str:
        project = _project()
        dist_info = f"{_dist_name(project)}.dist-info"
        filename = f"{_dist_name(project)}-{_TAG}.whl"
        record = []
        with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as archive:
            entries = [(path, open(path, "rb").read()) for path in _package_files()]
            entries += [(f"{dist_info}/{name}", text.encode()) for name, text in _dist_info_files(project).items()]
            for path, content in entries:
                archive.writestr(path, content)
                record.append(_record_line(path, content))
            record.append(f"{dist_info}/RECORD,,")
            archive.writestr(f"{dist_info}/RECORD", "\n".join(record) + "\n")
        return filename
