"""Where the package finds libvardex, and the Simulator's lifetime."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import vardex

PACKAGE = Path(vardex.__file__).parent


def _library_path_in(env, package_parent):
    """vardex.library_path() as a fresh interpreter with `env` reports it."""
    result = subprocess.run(
        [sys.executable, "-c", "import vardex; print(vardex.library_path())"],
        env={**env, "PYTHONPATH": str(package_parent)}, capture_output=True, text=True)
    return result.returncode, result.stdout.strip(), result.stderr


def test_library_beside_the_package_or_named_by_the_environment(tmp_path):
    built = os.environ["VARDEX_LIBRARY"]
    copy = tmp_path / "vardex"
    shutil.copytree(PACKAGE, copy)
    (copy / "libvardex.so.1").symlink_to(built)
    env = {k: v for k, v in os.environ.items() if k != "VARDEX_LIBRARY"}

    code, found, _ = _library_path_in(env, tmp_path)
    assert (code, found) == (0, str(copy / "libvardex.so.1"))

    missing = str(tmp_path / "nowhere" / "libvardex.so.1")
    code, _, err = _library_path_in({**env, "VARDEX_LIBRARY": missing}, tmp_path)
    assert code != 0 and missing in err  # an explicit path is never silently replaced


def test_simulator_owns_its_address_until_stopped():
    with vardex.Simulator() as first:
        assert first.running
        with pytest.raises(vardex.Error, match="did not start"):
            vardex.Simulator(first.address).start()
    assert not first.running and "frames served" in first.summary
    with vardex.Simulator(first.address) as again:  # the address is free again
        assert again.running
