"""tools/wireshark/vardex.lua under tshark, on a capture the session generator
writes: every frame of every command is found, in order, across split and
joined TCP segments, with the fields the generator expects; malformed frames
carry an expert mark and nothing is thrown."""
import json
import os
import subprocess

import pytest


@pytest.fixture(scope="module")
def capture(tmp_path_factory):
    """(expected, frames, pcap, cut): the generator's expectations, tshark's
    vardex frames by direction, each flattened to {field: [values]}, the
    capture, and the capture of the same frames with payloads cut short."""
    work = tmp_path_factory.mktemp("capture")
    pcap, expected, cut = work / "session.pcap", work / "session.json", work / "cut.pcap"
    subprocess.run([os.environ["VARDEX_CAPTURE_SESSION"], str(pcap), str(expected), str(cut)], check=True)
    result = tshark(pcap, "-T", "json", "--no-duplicate-keys")
    frames = {"requests": [], "replies": []}
    for packet in json.loads(result.stdout):
        layer = packet["_source"]["layers"].get("vardex", [])
        for frame in layer if isinstance(layer, list) else [layer]:
            fields = flatten(frame)
            frames["replies" if fields["vardex.reply"] == ["1"] else "requests"].append(fields)
    return json.loads(expected.read_text()), frames, pcap, cut


def tshark(pcap, *args):
    result = subprocess.run(
        [os.environ["VARDEX_TSHARK"], "-r", str(pcap), "-X", "lua_script:" + os.environ["VARDEX_DISSECTOR"], *args],
        capture_output=True, text=True, check=True)
    assert "Lua" not in result.stderr, result.stderr
    return result


def flatten(tree, into=None):
    """Every field below `tree` as {name: [values]}, expert messages under "expert"."""
    into = {} if into is None else into
    for key, value in tree.items():
        if isinstance(value, dict):
            flatten(value, into)
            continue
        values = value if isinstance(value, list) else [value]
        if key == "_ws.expert.message":
            into.setdefault("expert", []).extend(values)
        elif key.startswith(("vardex.", "_ws.malformed")):
            into.setdefault(key, []).extend(v for v in values if not isinstance(v, dict))
            for v in values:
                if isinstance(v, dict):
                    flatten(v, into)
    return into


def matches(expected, shown):
    if isinstance(expected, bool) or not isinstance(expected, (int, float)):
        return shown == expected
    value = float(shown) if isinstance(expected, float) else int(shown, 0)
    return value == pytest.approx(expected, rel=1e-6)


@pytest.mark.parametrize("direction", ["requests", "replies"])
def test_every_frame_shows_its_fields(capture, direction):
    expected, frames = capture[:2]
    shown = frames[direction]
    assert len(shown) == len(expected[direction])
    for index, (want, got) in enumerate(zip(expected[direction], shown)):
        for field, value in want.items():
            where = f"{direction}[{index}] {field}"
            if field == "expert":
                assert any(value in message for message in got.get("expert", [])), f"{where}: {got.get('expert')}"
                continue
            values = value if isinstance(value, list) else [value]
            assert len(got.get(field, [])) == len(values), f"{where}: {got.get(field)}"
            assert all(matches(v, s) for v, s in zip(values, got[field])), f"{where}: {got[field]} != {values}"


def test_well_formed_frames_carry_no_mark(capture):
    expected, frames = capture[:2]
    for direction in ("requests", "replies"):
        for want, got in zip(expected[direction], frames[direction]):
            if "expert" not in want:
                assert not any("vardex.malformed" == k for k in got) and "_ws.malformed" not in got, got


def test_verbose_output_names_commands_and_byte_orders(capture):
    text = tshark(capture[2], "-Y", "vardex.command == 2 || vardex.command == 3", "-V").stdout
    assert "Command: CMD_WRITE (2)" in text and "Command: CMD_READ (3)" in text
    assert "Start address: 0x00010000 (little-endian)" in text
    assert "File name: back.bin" in text



def test_payloads_cut_short_are_dissected_never_thrown(capture):
    expected, _, _, cut = capture
    text = tshark(cut, "-V").stdout
    assert "Lua Error" not in text
    assert text.count("vardex Programmer Protocol") == expected["cut_frames"]
