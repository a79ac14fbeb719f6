"""Fixtures: a simulated programmer per test, and a scratch working directory
(the library writes its log and layout files in the current directory)."""
import pytest

import vardex


@pytest.fixture(autouse=True)
def scratch_cwd(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path / "state"))  # the safe write's default journal
    return tmp_path


@pytest.fixture
def sim():
    with vardex.Simulator(args=["--flash-size", "1M"]) as simulator:
        yield simulator


@pytest.fixture
def programmer(sim):
    with vardex.Programmer(sim.address, flash_size=1 << 20) as p:
        yield p


def frames_served(summary: str) -> dict:
    """{"CMD_ERASE": 2, ...} from what vardex-sim prints when it stops."""
    counts = {}
    for line in summary.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0].startswith("CMD_"):
            counts[parts[0]] = int(parts[1])
    return counts
