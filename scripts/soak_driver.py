#!/usr/bin/env python3
# soak_driver.py -- the traffic of a long show against a running Varnhold, for scripts/soak.sh:
# clients that come and go (some reset in the middle of a message), gain, phantom, R-Safe and
# relay messages, gain dumps, and devices that drop and are restarted. It samples the program's
# memory, descriptors and threads, and writes one verdict line: whether those came back to where
# they started, and whether the gain table, the devices' last lines and the settings file hold
# the last values set.
import argparse
import os
import random
import re
import socket
import struct
import threading
import time

SLOTS = 4
CHANNELS = 72
DEVICE_CHANNELS = 64
MEMORY_SLACK_KB = 5 * 1024


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def receive_exactly(s, size):
    data = b""
    while len(data) < size:
        chunk = s.recv(size - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def sample(pid):
    """Resident memory in kB, open descriptors and threads of the program."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.split()
    return int(fields["VmRSS"][0]), len(os.listdir(f"/proc/{pid}/fd")), int(fields["Threads"][0])


class Show:
    def __init__(self, options):
        self.options = options
        self.stop = threading.Event()
        self.pause_churn = threading.Event()
        self.lock = threading.Lock()
        self.gains = [0] * (CHANNELS + 1)
        self.phantom = [False] * (CHANNELS + 1)
        self.slot_status = [0] * SLOTS
        self.status_changed = threading.Condition()
        self.connections = 0
        self.resets = 0
        self.messages = 0
        self.drops = 0
        self.failures = []
        self.controller = connect(options.port)
        self.controller_lock = threading.Lock()
        self.watcher = connect(options.port)
        self.watcher.settimeout(None)
        self.controller.settimeout(None)
        threading.Thread(target=self.watch, daemon=True).start()
        threading.Thread(target=self.drain, args=(self.controller,), daemon=True).start()

    # --- the two clients that stay the whole show
    def watch(self):
        try:
            while True:
                message = receive_exactly(self.watcher, 4)
                if message[0] == 0x36 and message[2] < SLOTS:
                    with self.status_changed:
                        self.slot_status[message[2]] = message[3]
                        self.status_changed.notify_all()
        except (OSError, ConnectionError):
            pass

    @staticmethod
    def drain(s):
        try:
            while s.recv(65536):
                pass
        except OSError:
            pass

    def send(self, message):
        with self.controller_lock:
            self.controller.sendall(bytes(message))
        with self.lock:
            self.messages += 1

    def set_gain(self, channel, value):
        with self.lock:
            self.gains[channel] = value
        self.send([0x00, 0x1A, channel, value])

    def set_phantom(self, channel, on):
        with self.lock:
            self.phantom[channel] = on
        self.send([0x00, 0x50, channel, 1 if on else 0])

    def traffic(self):
        rng = random.Random(1)
        while not self.stop.is_set():
            kind = rng.random()
            channel = rng.randint(1, CHANNELS)
            if kind < 0.6:
                self.set_gain(channel, rng.randint(0, 127))
            elif kind < 0.75:
                self.set_phantom(channel, rng.random() < 0.5)
            elif kind < 0.85:
                self.send([0x00, 0x38, channel, rng.randint(0, 1)])
            elif kind < 0.97:
                self.send([rng.choice([0x08, 0x33, 0x35]), rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255)])
            else:
                self.send([0x00, 0x28, 1, CHANNELS])
            time.sleep(0.004)

    # --- clients that come and go
    def churn(self, seed):
        rng = random.Random(seed)
        while not self.stop.is_set():
            if self.pause_churn.is_set():
                time.sleep(0.05)
                continue
            try:
                s = connect(self.options.port)
            except OSError:
                continue
            way = rng.randint(0, 4)
            try:
                if way == 1:
                    receive_exactly(s, 16)
                elif way == 2:
                    s.sendall(bytes([0x00, 0x28, 1, CHANNELS]))
                    receive_exactly(s, 16)
                elif way == 3:  # a crashed client: half a message, then a reset
                    s.sendall(bytes([0x00, 0x1A]))
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    with self.lock:
                        self.resets += 1
                elif way == 4:
                    s.sendall(bytes([0x35, 1, 2, 3]))
            except (OSError, ConnectionError):
                pass
            s.close()
            with self.lock:
                self.connections += 1
            time.sleep(rng.uniform(0.02, 0.12))

    # --- devices that drop and come back
    def wait_ready(self, slots, timeout):
        deadline = time.time() + timeout
        with self.status_changed:
            while not all(self.slot_status[s] & 2 for s in slots):
                left = deadline - time.time()
                if left <= 0:
                    return False
                self.status_changed.wait(left)
        return True

    def restart(self, slot):
        self.send([0x23, slot, 0, 0])

    def drop_devices(self):
        rng = random.Random(7)
        with open(self.options.sim_control, "w") as control:
            while not self.stop.wait(rng.uniform(10, 25)):
                slot = rng.randrange(SLOTS)
                control.write(f"close {self.options.devices[slot]}\n")
                control.flush()
                with self.lock:
                    self.drops += 1
                if self.stop.wait(rng.uniform(1, 3)):
                    break
                self.restart(slot)

    # --- the end
    def settle(self, start):
        """Waits until the program holds no more descriptors and threads than at the start."""
        deadline = time.time() + 20
        now = sample(self.options.pid)
        while time.time() < deadline and (now[1] > start[1] or now[2] > start[2]):
            time.sleep(0.5)
            now = sample(self.options.pid)
        return now

    def final_round(self):
        """Every channel gets one last gain and phantom change, with every device ready."""
        rng = random.Random(99)
        for channel in range(1, CHANNELS + 1):
            self.set_gain(channel, rng.randint(0, 127))
            self.set_phantom(channel, not self.phantom[channel])
            time.sleep(0.002)

    def gain_table(self):
        s = connect(self.options.port)
        receive_exactly(s, 16)
        s.sendall(bytes([0x00, 0x28, 1, CHANNELS]))
        table = {}
        while len(table) < CHANNELS:
            message = receive_exactly(s, 4)
            if message[0] == 0 and message[1] == 0:
                table[message[2]] = message[3]
        s.close()
        return table

    def device_lines_hold(self):
        last = {}
        pattern = re.compile(r"^(\S+) < set IO:Current/InCh/(HAGain|48VOn) (\d+) 0 (-?\d+)\s*$")
        with open(self.options.sim_trace, errors="replace") as trace:
            for line in trace:
                match = pattern.match(line)
                if match:
                    last[(match[1], match[2], int(match[3]))] = int(match[4])
        wrong = []
        for channel in range(1, DEVICE_CHANNELS + 1):
            device = self.options.devices[(channel - 1) // 16]
            x = (channel - 1) % 16
            if last.get((device, "HAGain", x)) != self.gains[channel] * 2 - 6:
                wrong.append(f"gain {channel}")
            if last.get((device, "48VOn", x)) != int(self.phantom[channel]):
                wrong.append(f"phantom {channel}")
        return wrong

    def settings_hold(self):
        deadline = time.time() + 5
        while True:
            with open(self.options.settings, errors="replace") as settings:
                text = settings.read()
            wrong = [n for n in range(1, CHANNELS + 1) if f"\nWerte%20{n}={self.gains[n]}\n" not in text]
            if not wrong or time.time() > deadline:
                return wrong
            time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--sim-trace", required=True)
    parser.add_argument("--sim-control", required=True)
    parser.add_argument("--settings", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--verdict", required=True)
    parser.add_argument("--devices", default="127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5")
    options = parser.parse_args()
    options.devices = options.devices.split(",")

    show = Show(options)
    if not show.wait_ready(range(SLOTS), 30):
        raise SystemExit("soak: the devices did not all become ready")
    began = time.time()
    workers = [threading.Thread(target=show.traffic)] + [threading.Thread(target=show.churn, args=(n,)) for n in range(4)]
    for worker in workers:
        worker.start()

    # A minute of warm-up, then the starting point, taken while no client comes or goes.
    time.sleep(min(60, options.seconds // 10))
    show.pause_churn.set()
    time.sleep(2)
    start = sample(options.pid)
    show.pause_churn.clear()
    dropper = threading.Thread(target=show.drop_devices)
    dropper.start()
    peak = list(start)
    with open(options.samples, "w") as samples:
        samples.write("seconds,rss_kb,descriptors,threads\n")
        while time.time() - began < options.seconds:
            now = sample(options.pid)
            peak = [max(a, b) for a, b in zip(peak, now)]
            samples.write(f"{time.time() - began:.0f},{now[0]},{now[1]},{now[2]}\n")
            samples.flush()
            time.sleep(5)

    show.stop.set()
    for worker in workers + [dropper]:
        worker.join()
    for slot in range(SLOTS):
        if not show.slot_status[slot] & 2:
            show.restart(slot)
    ready = show.wait_ready(range(SLOTS), 30)
    show.final_round()
    end = show.settle(start)
    table = show.gain_table()
    wrong = [f"table {n}" for n in range(1, CHANNELS + 1) if table.get(n) != show.gains[n]]
    wrong += show.device_lines_hold() + show.settings_hold()
    if not ready:
        wrong.append("devices not ready at the end")

    back = {
        "memory": end[0] - start[0] <= MEMORY_SLACK_KB,
        "descriptors": end[1] == start[1],
        "threads": end[2] == start[2],
    }
    verdict = (
        f"{options.seconds} s, {show.connections} client connections ({show.resets} reset mid-message), "
        f"{show.messages} messages, {show.drops} device drops and restarts; "
        f"memory {start[0] / 1024:.1f} -> {end[0] / 1024:.1f} MB (peak {peak[0] / 1024:.1f}) "
        f"{'back' if back['memory'] else 'NOT back'}, "
        f"descriptors {start[1]} -> {end[1]} (peak {peak[1]}) {'back' if back['descriptors'] else 'NOT back'}, "
        f"threads {start[2]} -> {end[2]} (peak {peak[2]}) {'back' if back['threads'] else 'NOT back'}; "
        + ("gain table, device lines and settings file hold the last values"
           if not wrong else "WRONG: " + ", ".join(wrong[:10]) + (" ..." if len(wrong) > 10 else ""))
    )
    with open(options.verdict, "w") as out:
        out.write(verdict + "\n")
    raise SystemExit(0 if all(back.values()) and not wrong else 1)


if __name__ == "__main__":
    main()
