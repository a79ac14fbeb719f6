"""The safe-write cases of tests/safe_write_cases.json, the table the C API and
C# suites run too, through Programmer.write_bytes."""
import json
import os
from pathlib import Path

import pytest

import vardex

TABLE = json.loads(Path(os.environ.get("VARDEX_SAFE_WRITE_CASES", Path(__file__).parents[2] / "tests" /
                                       "safe_write_cases.json")).read_text())
FLASH_SIZE = TABLE["flash_size"]


def generated(seed, length):
    """The table's byte generator: a 31-bit LCG, one byte per step."""
    x, out = seed, bytearray(length)
    for i in range(length):
        x = (x * 1103515245 + 12345) % 2**31
        out[i] = (x >> 16) & 0xFF
    return out


def image_of(entry):
    data = generated(entry["seed"], entry["length"])
    for patch in entry.get("patches", []):
        data[patch["offset"]:patch["offset"] + patch["length"]] = generated(patch["seed"], patch["length"])
    return bytes(data)


def laid(flash, start, data):
    flash[start:start + len(data)] = data
    return flash


@pytest.mark.parametrize("case", TABLE["cases"], ids=[c["name"] for c in TABLE["cases"]])
def test_safe_write_case(case, tmp_path):
    prior = bytearray(b"\xff" * FLASH_SIZE)
    if "prior" in case:
        laid(prior, case["prior"]["start"], image_of(case["prior"]))
    flash_file = tmp_path / "flash.bin"
    flash_file.write_bytes(prior)
    journal = tmp_path / "journal"
    journal.mkdir()
    image = image_of(case["image"])
    expect = case["expect"]

    args = ["--flash-size", str(FLASH_SIZE), "--flash-file", str(flash_file), *case.get("sim", [])]
    with vardex.Simulator(args=args) as sim, vardex.Programmer(sim.address, flash_size=FLASH_SIZE) as p:
        try:
            result, status = p.write_bytes(image, case["image"]["start"], journal=journal), 0
        except vardex.Refused as refused:
            result, status = refused.result, refused.status
        except vardex.ExchangeFailed as failed:
            result, status = failed.result, 65535
    got = {name: getattr(result, name) for name in expect if name not in ("result", "flash")}
    assert (status, got) == (expect["result"], {k: v for k, v in expect.items() if k not in ("result", "flash")})
    assert flash_file.read_bytes() == expected_flash(expect["flash"], prior, case["image"]["start"], image)


def expected_flash(kind, prior, start, image):
    if kind == "prior":
        return prior
    if kind == "image":
        return laid(bytearray(prior), start, image)
    first, end = start // 4096 * 4096, -(-(start + len(image)) // 4096) * 4096
    assert kind == "erased"
    return laid(bytearray(prior), first, b"\xff" * (end - first))


def test_a_write_cut_off_after_its_erase_is_finished_by_the_next(tmp_path):
    """The table's unaligned case, dropped right after the erase (frame 11): the
    bytes outside the image wait in the journal until a rerun puts them back."""
    case = next(c for c in TABLE["cases"] if c["name"] == "unaligned over old data")
    prior = laid(bytearray(b"\xff" * FLASH_SIZE), case["prior"]["start"], image_of(case["prior"]))
    flash_file, journal = tmp_path / "flash.bin", tmp_path / "journal"
    flash_file.write_bytes(prior)
    journal.mkdir()
    image, start = image_of(case["image"]), case["image"]["start"]
    args = ["--flash-size", str(FLASH_SIZE), "--flash-file", str(flash_file)]

    with vardex.Simulator(args=args + ["--drop-after", "11"]) as sim:
        with vardex.Programmer(sim.address, flash_size=FLASH_SIZE) as p, pytest.raises(vardex.ExchangeFailed) as cut:
            p.write_bytes(image, start, journal=journal)
        assert (cut.value.result.phase, cut.value.result.bytes_saved) == ("programming", 3192)
        address = sim.address
        with vardex.Programmer(address) as p:
            assert p.pending_restore(journal) == 3192 and "3192 bytes" in p.message
    assert flash_file.read_bytes() != prior  # the erase happened: the saved bytes are the only copy

    with vardex.Simulator(address, args=args) as sim, vardex.Programmer(address, flash_size=FLASH_SIZE) as p:
        again = p.write_bytes(image, start, journal=journal)
        assert again.bytes_restored == 3192
        assert p.pending_restore(journal) == 0
    assert flash_file.read_bytes() == laid(bytearray(prior), start, image)
