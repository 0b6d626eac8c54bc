#!/usr/bin/env python3
"""The exporter and `status --prometheus` against ostrel-sim on loopback:
Prometheus's own text parser must accept what they serve, and the values
must be the appliance's status as `ostrel status --json` reads it.

Usage: exporter_metrics_test.py OSTREL OSTREL_SIM"""
import json
import os
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    print("python3-prometheus-client is not installed: skipped")
    sys.exit(77)

ostrel, simulator = sys.argv[1], sys.argv[2]
# A loopback network of this test's own: CTest runs tests at once.
appliance = "127.79.0.1"


def start(arguments, expected):
    process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = process.stdout.readline()
    if expected not in line:
        process.kill()
        sys.exit(f"{arguments[0]} did not start: {line!r}")
    return process, line


def samples(text):
    values = {}
    for family in text_string_to_metric_families(text):
        for sample in family.samples:
            values[sample.name] = (sample.labels, sample.value)
    return values


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


sim, line = start([simulator, "--listen", appliance + ":0"], "listening on")
port = line.strip().rsplit(":", 1)[1]
exporter = None
try:
    status = json.loads(subprocess.run([ostrel, "--port", port, "--json", "status", appliance],
                                       capture_output=True, text=True, check=True,
                                       env=dict(os.environ, OSTREL_PASSWORD="")).stdout.splitlines()[-1])
    record = status["status"]

    exporter, line = start([ostrel, "--port", port, "exporter", "--listen", "127.0.0.1:0",
                            "--allow", "127.79.0.0/24", "--timeout", "2"], "Listening on")
    url = line.split()[2].rstrip(";")
    with urllib.request.urlopen(url + "probe?target=" + appliance, timeout=30) as response:
        check(response.headers["Content-Type"].startswith("text/plain; version=0.0.4"),
              "content type " + response.headers["Content-Type"])
        metrics = samples(response.read().decode())
    check(metrics["ostrel_up"][1] == 1, "ostrel_up")
    check(metrics["ostrel_runtime_seconds"][1] == record["StatusRunTime"], "run time")
    check(metrics["ostrel_tests_completed_total"][1] == record["TestsCompleted"], "tests completed")
    if record["RoundTripTime"] >= 0:
        check(abs(metrics["ostrel_round_trip_time_seconds"][1] - record["RoundTripTime"] / 1000) < 1e-9,
              "round-trip time")
    else:
        check("ostrel_round_trip_time_seconds" not in metrics, "negative round-trip time shown")
    for name, key, factor in (("download_bits_per_second", "DownloadSpeed", 1),
                              ("download_line_bits_per_second", "DownloadLineSpeed", 1000),
                              ("upload_bits_per_second", "UploadSpeed", 1),
                              ("upload_line_bits_per_second", "UploadLineSpeed", 1000)):
        check(metrics["ostrel_" + name][1] == record[key] * factor, name)
    check(metrics["ostrel_info"][0]["firmware"] == record["StatusVersion"], "firmware label")

    # An address that does not answer is down, not an error of the scrape.
    with urllib.request.urlopen(url + "probe?target=127.79.0.9", timeout=30) as response:
        check(samples(response.read().decode())["ostrel_up"][1] == 0, "unreachable target up")
    try:
        urllib.request.urlopen(url + "probe?target=127.80.0.1", timeout=30)
        check(False, "a target outside --allow was probed")
    except urllib.error.HTTPError as error:
        check(error.code == 403, f"outside --allow: HTTP {error.code}")
    with urllib.request.urlopen(url + "metrics", timeout=30) as response:
        own = samples(response.read().decode())
    check(own["ostrel_exporter_probes_total"][1] == 2, "own probe count")
    check(own["ostrel_exporter_refused_targets_total"][1] == 1, "own refusal count")

    # The textfile for node_exporter holds the same metrics.
    with tempfile.TemporaryDirectory() as folder:
        textfile = os.path.join(folder, "ostrel.prom")
        subprocess.run([ostrel, "--port", port, "status", appliance, "--prometheus", textfile],
                       capture_output=True, check=True, env=dict(os.environ, OSTREL_PASSWORD=""))
        with open(textfile) as written:
            from_file = samples(written.read())
        check(from_file["ostrel_tests_completed_total"][1] == record["TestsCompleted"], "textfile")
        down = subprocess.run([ostrel, "--port", port, "--timeout", "0.2", "--retries", "0", "status",
                               "127.79.0.9", "--prometheus", textfile],
                              capture_output=True, env=dict(os.environ, OSTREL_PASSWORD=""))
        check(down.returncode == 1, "status of an unreachable appliance succeeded")
        with open(textfile) as written:
            check(samples(written.read())["ostrel_up"][1] == 0, "textfile of an unreachable appliance")
    print("ok")
finally:
    if exporter:
        exporter.terminate()
        exporter.wait(timeout=30)
    sim.terminate()
    sim.wait(timeout=30)
