#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The receiver's choice of the connection that makes room when every slot is taken, on a clock of
the test's own: the lowest rate over the last ten seconds goes, whatever the connection is reading;
a connection younger than a second goes only when every one is; one storing its upload never."""
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import receiver  # noqa: E402


class Clock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


class SlowestTest(unittest.TestCase):
    def setUp(self):
        self.clock = Clock()
        self.sockets = []

    def tearDown(self):
        for s in self.sockets:
            s.close()

    def connection(self, name):
        ours, theirs = socket.socketpair()
        self.sockets += [ours, theirs]
        made = receiver.Connection(ours, self.clock() + 300, self.clock)
        made.name = name
        self.sockets.append(made.control)
        return made

    def advance(self, seconds, sends=()):
        """`seconds` one by one; each second, every (connection, bytes) of `sends` receives."""
        for _ in range(int(seconds)):
            for connection, count in sends:
                connection.received(count)
            self.clock.now += 1

    def test_rate_counts_only_the_last_ten_seconds(self):
        burst = self.connection("burst")
        burst.received(100000)
        self.advance(5)
        self.assertAlmostEqual(burst.meter.rate(), 100000 / 5)
        self.advance(6)
        self.assertEqual(burst.meter.rate(), 0)
        trickle = self.connection("trickle")
        self.advance(30, [(trickle, 1)])
        self.assertAlmostEqual(trickle.meter.rate(), 1.0, delta=0.11)

    def test_young_connection_counts_over_at_least_a_second(self):
        young = self.connection("young")
        young.received(300)
        self.clock.now += 0.01
        self.assertAlmostEqual(young.meter.rate(), 300)

    def test_lowest_recent_rate_goes_first_whatever_it_reads(self):
        # All arrive together; then, for 20 seconds: a body sent fast and then stalled, a body
        # trickling a byte a second, headers sent at once and then nothing for 5 s more, a fast
        # upload, a newcomer of half a second, and one whose upload is being stored.
        stalled_body = self.connection("stalled_body")
        trickling_body = self.connection("trickling_body")
        fast = self.connection("fast_upload")
        storing = self.connection("storing")
        stalled_body.received(2 << 20)
        self.advance(5, [(trickling_body, 1), (fast, 1 << 20)])
        waiting_headers = self.connection("waiting_headers")
        waiting_headers.received(300)
        self.advance(15, [(trickling_body, 1), (fast, 1 << 20)])
        storing.storing = True
        newcomer = self.connection("newcomer")
        self.clock.now += 0.5
        connections = [newcomer, fast, waiting_headers, trickling_body, storing, stalled_body]
        order = []
        while True:
            victim = receiver.slowest(connections)
            if victim is None:
                break
            order.append(victim.name)
            victim.cut = True
        self.assertEqual(order, ["stalled_body", "waiting_headers", "trickling_body",
                                 "fast_upload", "newcomer"])

    def test_among_equals_the_oldest_goes(self):
        first = self.connection("first")
        self.advance(2)
        second = self.connection("second")
        self.advance(20)
        self.assertIs(receiver.slowest([second, first]), first)

    def test_nothing_to_drop(self):
        storing = self.connection("storing")
        storing.storing = True
        cut = self.connection("cut")
        cut.cut = True
        self.assertIsNone(receiver.slowest([storing, cut]))


if __name__ == "__main__":
    unittest.main()
