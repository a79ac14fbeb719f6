"""vardex.Programmer against vardex-sim: data round trips, the programmer's
refusals as exceptions, arguments refused before anything is sent."""
import random
import socket
import threading

import pytest

import vardex
from conftest import frames_served

START = 0x10000


def test_bytes_come_back_as_written_with_progress(sim):
    calls = []
    data = random.Random(1).randbytes(3000)  # three chunks, the last one short
    with vardex.Programmer(sim.address, flash_size=1 << 20, progress=lambda *c: calls.append(c)) as p:
        p.write_bytes(data, START, erase=True)
        upload = list(calls)
        assert p.read_bytes(START, len(data)) == data
    image_chunks = [c for c in upload if c[1] == len(data)]
    assert image_chunks == [(1024, 3000), (2048, 3000), (3000, 3000)]


def test_file_written_reads_back_and_verifies(programmer, scratch_cwd):
    image = scratch_cwd / "app.bin"
    image.write_bytes(random.Random(2).randbytes(5000))
    result = programmer.write(image, start=START, journal=None)
    assert (result.sectors, result.sectors_programmed, result.bytes_verified) == (2, 2, 8192)

    programmer.read(scratch_cwd / "back.bin", START, 5000)
    assert (scratch_cwd / "back.bin").read_bytes() == image.read_bytes()
    programmer.verify(image, start=START)
    programmer.verify(image, start=START, upload=False)  # the copy the verify sent


def test_writes_say_what_they_did_in_every_mode_and_phase(programmer, scratch_cwd):
    data = random.Random(3).randbytes(3000)
    phases = []
    progress = lambda phase, done, total, sectors: phases[-1:] != [phase] and phases.append(phase)
    first = programmer.write_bytes(data, START, progress=progress)
    assert programmer.read_bytes(START, len(data)) == data
    assert phases == ["reading back", "programming", "verifying"]
    assert (first.sectors_programmed, first.bytes_verified, first.verify) == (1, 4096, "full")
    assert list((scratch_cwd / "state" / "vardex").iterdir()) == []  # the default journal, left empty

    again = programmer.write_bytes(data, START)
    assert (again.sectors_changed, again.sectors_erased, again.sectors_programmed) == (0, 0, 0)
    erased = programmer.write_bytes(data, START, mode="erase", verify="none", journal=None)
    assert (erased.sectors_erased, erased.bytes_verified, erased.verify) == (1, 0, "none")
    for bad, error in [({"mode": "fast"}, ValueError), ({"verify": 1}, TypeError), ({"erase": 1}, TypeError),
                       ({"progress": 5}, TypeError)]:
        with pytest.raises(error):
            programmer.write_bytes(data, START, **bad)


def test_changed_image_fails_verification(programmer, scratch_cwd):
    image = scratch_cwd / "app.bin"
    image.write_bytes(bytes(range(256)) * 16)
    programmer.write(image, start=START, erase=True)
    image.write_bytes(b"\xaa" + image.read_bytes()[1:])
    with pytest.raises(vardex.Refused) as refused:
        programmer.verify(image, start=START)
    assert refused.value.status == 4
    assert refused.value.message


@pytest.mark.parametrize(
    "call, status",
    [
        (lambda p: p.erase(0x1000 + 1, 0x1000), 2),  # unaligned
        (lambda p: p.erase(0, 2 << 20), 2),  # beyond the 1 MiB flash
        (lambda p: p.power(1, 9.0), 2),  # outside 0..5 V
        (lambda p: p.status(4), 2),  # three registers only
        (lambda p: p.verify("nowhere.bin", upload=False), 3),
        (lambda p: p.read_bytes(2 << 20, 2), 2),  # status 2 for 2 bytes must not pass for success
    ],
    ids=["unaligned erase", "erase past the end", "too many volts", "four registers", "no such file",
         "read past the end"],
)
def test_refusals_raise_with_status_and_text(programmer, call, status):
    with pytest.raises(vardex.Refused) as refused:
        call(programmer)
    assert refused.value.status == status
    assert refused.value.message == programmer.message != ""
    programmer.gpio(5, 1)  # the connection still serves


def test_bad_arguments_are_refused_before_sending(sim, scratch_cwd):
    big = scratch_cwd / "big.bin"
    big.write_bytes(bytes(8192))
    with vardex.Programmer(sim.address) as p:
        for call in [
            lambda: p.write(big, start=0, length=4096),  # longer than its region
            lambda: p.write_bytes(b"", 0),
            lambda: p.write_bytes(bytes(4096), vardex.DEFAULT_FLASH_SIZE - 4095),  # past the flash's end
            lambda: p.gpio(256, 1),
            lambda: p.erase(0, None),
            lambda: p.config("x" * 5000),
            lambda: p.status(-1),
        ]:
            with pytest.raises(ValueError):
                call()
        with pytest.raises(FileNotFoundError):
            p.send(scratch_cwd / "missing.bin")
    sim.stop()
    assert set(frames_served(sim.summary).values()) == {0}


def test_wrong_types_and_bad_configurations_send_nothing(sim, scratch_cwd):
    image = scratch_cwd / "app.bin"
    image.write_bytes(bytes(16))
    type_errors = [
        lambda p: p.write_bytes(4096),  # would be 4096 zero bytes
        lambda p: p.write_bytes("text"),
        lambda p: p.write_bytes(b"x", start="16"),
        lambda p: p.write_bytes(b"x", 1.5),
        lambda p: p.write_bytes(b"x", True),
        lambda p: p.write(3),  # a file descriptor to os.stat
        lambda p: p.read_bytes("0", 4),
        lambda p: p.erase(0, 4096.0),
        lambda p: p.gpio(5, "1"),
        lambda p: p.power(1, "3.3"),
        lambda p: p.status(2.0),
        lambda p: p.config(None),
        lambda p: p.config(5),
        lambda p: p.config([1]),
    ]
    value_errors = [
        lambda p: p.config('{"a": NaN}'),
        lambda p: p.config({"a": float("nan")}),
        lambda p: p.config({"a": float("inf")}),
        lambda p: p.config('{"a": 1} x'),
        lambda p: p.config('{"a": 1,}'),
        lambda p: p.config('/* c */ {"a": 1}'),
        lambda p: p.config('{"a": 1, "a": 2}'),
        lambda p: p.config("[1]"),
        lambda p: p.config("null"),
        lambda p: p.config("[" * 1200),
        lambda p: p.power(1, float("nan")),
    ]
    with vardex.Programmer(sim.address) as p:
        for errors, cases in ((TypeError, type_errors), (ValueError, value_errors)):
            for number, call in enumerate(cases):
                with pytest.raises(errors):
                    call(p)
                    pytest.fail(f"case {number} of the {errors.__name__} table passed")
    for arguments, errors in [
        ({"window": 2.0}, TypeError), ({"timeout": "1"}, TypeError), ({"flash_size": "1M"}, TypeError),
        ({"window": 0}, ValueError), ({"window": 65}, ValueError), ({"timeout": 0}, ValueError),
        ({"timeout": float("nan")}, ValueError), ({"timeout": float("inf")}, ValueError),
    ]:
        with pytest.raises(errors):
            vardex.Programmer(sim.address, **arguments)
    with pytest.raises(TypeError):
        vardex.Programmer(0x7F000001)
    sim.stop()
    assert set(frames_served(sim.summary).values()) == {0}


def test_configuration_refused_or_unanswered_raises():
    with vardex.Simulator(args=["--status-at", "2=7"]) as sim, vardex.Programmer(sim.address) as p:
        assert "stored" in p.config({"spi_mhz": 20})
        with pytest.raises(vardex.Refused) as refused:
            p.config({"spi_mhz": 40})  # the programmer's own refusal, not one a local check could see
        assert (refused.value.status, refused.value.message) == (7, "injected status 7")
    with vardex.Simulator(args=["--stall-after", "0"]) as sim, vardex.Programmer(sim.address, timeout=0.3) as p:
        with pytest.raises(vardex.ExchangeFailed):
            p.config({"spi_mhz": 20})


@pytest.mark.parametrize("window", [1, 8, 64])
def test_transfer_window_carries_the_same_bytes(sim, window):
    data = random.Random(window).randbytes(20000)
    with vardex.Programmer(sim.address, flash_size=1 << 20, window=window) as p:
        assert p.window == window
        p.write_bytes(data, START, erase=True)
        assert p.read_bytes(START, len(data)) == data


def test_status_registers_and_gpio(programmer):
    programmer.write_status(b"\x1c\x02")
    assert programmer.status(2) == b"\x1c\x02"
    programmer.gpio(5, 1)
    programmer.reset(0)  # 25, 24, 5 low; 24, 5 high
    assert "stored" in programmer.config({"spi_mhz": 20})


def test_gpio_states_is_a_dict_of_pins(programmer):
    if not _has_export("VardexGPIOStateList"):
        pytest.skip("this libvardex has no VardexGPIOStateList yet")
    programmer.gpio(7, 1)
    programmer.gpio(24, 0)
    states = programmer.gpio_states()
    assert states["GPIO7"] == 1 and states["GPIO24"] == 0
    assert all(isinstance(k, str) and isinstance(v, int) for k, v in states.items())


def test_dropped_connection_is_exchange_failed():
    with vardex.Simulator(args=["--drop-after", "1"]) as sim, vardex.Programmer(sim.address) as p:
        p.gpio(5, 1)
        with pytest.raises(vardex.ExchangeFailed):
            p.gpio(5, 0)


def test_timeout_bounds_a_silent_programmer():
    if not _has_export("VardexSetExchangeTimeout"):
        pytest.skip("this libvardex has no VardexSetExchangeTimeout yet")
    with vardex.Simulator(args=["--stall-after", "1"]) as sim, vardex.Programmer(sim.address, timeout=0.3) as p:
        p.gpio(5, 1)
        with pytest.raises(vardex.ExchangeFailed):
            p.gpio(5, 0)  # read, never answered


def test_timeout_bounds_the_connect_to_a_programmer_that_never_accepts():
    if not _has_export("VardexOpenDeviceTimeout"):
        pytest.skip("this libvardex has no VardexOpenDeviceTimeout yet")
    listener = socket.socket()
    for _ in range(20):
        address = "127.{}.{}.{}".format(*(random.randint(1, 254) for _ in range(3)))
        try:
            listener.bind((address, 9002))
            break
        except OSError:
            continue
    listener.listen(0)
    held = []  # connections never accepted, until the queue is full and new attempts go unanswered
    with listener:
        while True:
            client = socket.socket()
            client.settimeout(0.2)
            try:
                client.connect((address, 9002))
            except socket.timeout:
                client.close()
                break
            held.append(client)
        with pytest.raises(vardex.ConnectionFailed):
            vardex.Programmer(address, timeout=0.3)  # without the bound: the system's minutes
        for client in held:
            client.close()


def test_connecting_and_closed_connections():
    with vardex.Simulator() as sim:
        address = sim.address
    with pytest.raises(vardex.ConnectionFailed, match="refused"):
        vardex.Programmer(address)  # nobody listens there any more
    with pytest.raises(ValueError):
        vardex.Programmer("10.0.0")
    with vardex.Simulator() as sim:
        p = vardex.Programmer(sim.address)
        p.close()
        p.close()
        with pytest.raises(vardex.Error, match="closed"):
            p.gpio(5, 1)


def test_progress_callback_error_surfaces_after_the_call(programmer):
    def fail(done, total):
        raise RuntimeError("stop")

    programmer.progress = fail
    with pytest.raises(RuntimeError, match="stop"):
        programmer.write_bytes(bytes(2048), START, erase=True)
    programmer.progress = None
    assert programmer.read_bytes(START, 2048) == bytes(2048)


def test_one_call_at_a_time_across_threads(programmer):
    blocks = {START + i * 0x1000: bytes([i]) * 3000 for i in range(4)}
    for start, data in blocks.items():
        programmer.write_bytes(data, start, erase=True)
    results, errors = {}, []

    def read(start):
        try:
            results[start] = programmer.read_bytes(start, 3000)
        except Exception as error:  # pragma: no cover - reported below
            errors.append(error)

    threads = [threading.Thread(target=read, args=(start,)) for start in blocks]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and results == blocks

    programmer.progress = lambda done, total: programmer.status(1)
    with pytest.raises(vardex.Error, match="progress callback"):
        programmer.write_bytes(bytes(100), START)


def _has_export(name):
    from vardex import _library

    return _library.load().has(name)
