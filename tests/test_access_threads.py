"""Readers and a writer at once: no error, no deadlock, and the last save wins everywhere."""

import os
import threading

import access

READERS = 6
SAVES = 60


def test_readers_see_the_final_configuration_once_the_writer_stops(tmp_path):
    base = os.path.realpath(tmp_path)
    data_dir = os.path.join(base, "data")
    secret = os.path.join(base, "secret")
    os.makedirs(data_dir)
    os.makedirs(secret)
    configs = [{"mode": "work", "allow": [base], "deny": [secret]}, {"mode": "personal", "deny": []}]
    final = {"mode": "work", "allow": [base], "deny": [secret]}
    writer_done = threading.Event()
    errors = []
    final_views = []

    def read():
        try:
            while not writer_done.is_set():
                assert access.is_scannable(os.path.join(secret, "f"), data_dir) in (True, False)
                assert access.load_access(data_dir)["mode"] in ("work", "personal")
                access.sig(data_dir)
            final_views.append((access.load_access(data_dir), access.is_scannable(secret, data_dir)))
        except Exception as e:  # noqa: BLE001 - reported by the main thread
            errors.append(e)

    def write():
        try:
            for i in range(SAVES):
                access.save_access(data_dir, configs[i % 2])
            access.save_access(data_dir, final)
        except Exception as e:  # noqa: BLE001
            errors.append(e)
        finally:
            writer_done.set()

    threads = [threading.Thread(target=read, daemon=True) for _ in range(READERS)]
    threads.append(threading.Thread(target=write, daemon=True))
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert not any(t.is_alive() for t in threads), "deadlock"
    assert errors == []
    assert final_views == [({"mode": "work", "allow": [base], "deny": [secret]}, False)] * READERS
