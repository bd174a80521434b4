#!/usr/bin/python3
"""The sounds of bench/app/capture-series.sh, and the comparison of one run's capture with parec's.

  capture-series.py sounds <folder> <rate> <format> <first> <count>
      programs p<NNNN>.wav (0.6 s, each its own noise and tone) and long.wav (5 s) in the sink's
      format (float32le or s16le) and rate.
  capture-series.py speech <in.wav> <out.f32> <format>
      espeak-ng's speech (resampled to the rate by ffmpeg beforehand) as the preview's frames,
      as the sink takes them (16-bit steps on an s16 sink).
  capture-series.py table <folder>
      one line a run (of those analysed under the folder), and the totals.
  capture-series.py analyse <run folder> <rate> <format> <programs folder>
      prints one JSON line: each program's sound in the capture against parec's (parec of the
      sink's monitor less our preview, where the preview's own frames landed in it), what the
      tap said, our preview's residue in the capture and the longest silences at the default
      sink's switches.

A program's frames differ where the capture is not parec's monitor less our preview (by more
than 1e-6), unless the capture has there what the later parec has (parec-late.f32, started once
the capture records): at a rewind of the sink the server can give a stream served later a frame
more of what the sink had rendered before it, and such a frame is the server's ("split"). They are
damaged where they differ by more than our preview left in; zeroed where the capture is silent
and parec is not; missing at its start or end where its first or last frames differ one after
another. "damaged_vs_parec" counts as before the later parec: against parec alone.
"""
import json
import math
import os
import struct
import sys
import wave

import numpy as np

PROGRAM_SECONDS = 0.6
LONG_SECONDS = 5.0
TOLERANCE = 1.0e-6


def quantise(values, fmt):
    """Frames as a sink of the format takes them."""
    if fmt == "s16le":
        return (np.clip(np.rint(values * 32768.0), -32768, 32767) / 32768.0).astype(np.float32)
    return values.astype(np.float32)


def write_wav(path, frames, rate, fmt):
    frames = quantise(frames, fmt)
    if fmt == "s16le":
        with wave.open(path, "wb") as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(np.rint(frames * 32768.0).astype("<i2").tobytes())
        return
    data = frames.astype("<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 4 + 26 + 12 + 8 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHHH", 18, 3, 2, rate, rate * 8, 8, 32, 0)
    header += b"fact" + struct.pack("<II", 4, len(frames))
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as out:
        out.write(header + data)


def read_wav(path, fmt):
    with open(path, "rb") as f:
        raw = f.read()
    at = raw.index(b"data") + 8
    if fmt == "s16le":
        return (np.frombuffer(raw[at:], "<i2").astype(np.float32) / 32768.0).reshape(-1, 2)
    return np.frombuffer(raw[at:], "<f4").reshape(-1, 2)


def program_sound(index, frames, rate):
    rng = np.random.default_rng(1000 + index)
    t = np.arange(frames) / rate
    tone = 0.03 * np.sin(2 * math.pi * (150.0 + 7.0 * (index % 400)) * t)
    noise = np.clip(rng.normal(0.0, 0.02, (frames, 2)), -0.06, 0.06)
    sound = noise + tone[:, None]
    fade = int(0.005 * rate)
    edge = np.minimum(1.0, np.minimum(np.arange(frames), np.arange(frames)[::-1]) / fade)
    return sound * edge[:, None]


def make_sounds(folder, rate, fmt, first, count):
    os.makedirs(folder, exist_ok=True)
    frames = int(PROGRAM_SECONDS * rate)
    for index in range(first, first + count):
        write_wav(os.path.join(folder, "p%04d.wav" % index), program_sound(index, frames, rate), rate, fmt)
    rng = np.random.default_rng(7)
    long_frames = int(LONG_SECONDS * rate)
    write_wav(os.path.join(folder, "long.wav"), np.clip(rng.normal(0.0, 0.05, (long_frames, 2)), -0.2, 0.2), rate, fmt)


def make_speech(source, target, fmt):
    speech = read_wav(source, "s16le").astype(np.float64)
    speech *= 0.3 / max(1e-9, np.abs(speech).max())
    quantise(speech, fmt).astype("<f4").tofile(target)


def read_events(path):
    events = []
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            events.append((fields[0], int(fields[1]), int(fields[2]), fields[3:]))
    return events


def locate(reference, hay, low, high):
    """The lag in low..high where reference fits hay best (the smallest squared misfit, summed
    over channels, among the lags that correlate at least half as well as the best one), and how
    well it fits there (its normalised correlation, 0..1)."""
    low = max(0, low)
    high = min(high, len(hay) - len(reference))
    if high < low:
        return None, 0.0
    segment = hay[low:high + len(reference)].astype(np.float64)
    ref = reference.astype(np.float64)
    n = len(ref)
    size = 1 << int(math.ceil(math.log2(len(segment) + n)))
    corr = np.zeros(high - low + 1)
    for channel in range(2):
        product = np.fft.irfft(np.fft.rfft(segment[:, channel], size) * np.conj(np.fft.rfft(ref[:, channel], size)), size)
        corr += product[:high - low + 1]
    squares = np.concatenate([[0.0], np.cumsum(np.sum(segment * segment, axis=1))])
    windows = squares[n:n + high - low + 1] - squares[:high - low + 1]
    # (Among the lags that correlate well: in silence the misfit is small too.)
    misfit = np.where(corr >= 0.5 * corr.max(), windows - 2.0 * corr, np.inf)
    best = int(np.argmin(misfit))
    quality = corr[best] / math.sqrt(max(1e-30, np.sum(ref * ref) * max(1e-30, windows[best])))
    return low + best, float(quality)


def longest_zero_run(frames):
    silent = np.concatenate([[0], np.all(frames == 0.0, axis=1).astype(np.int8), [0]])
    edges = np.diff(silent)
    runs = np.nonzero(edges == -1)[0] - np.nonzero(edges == 1)[0]
    return int(runs.max()) if len(runs) else 0


def analyse(folder, rate, fmt, programs_folder):
    capture = np.fromfile(os.path.join(folder, "capture.f32"), "<f4").reshape(-1, 2)
    parec = np.fromfile(os.path.join(folder, "parec.f32"), "<f4")
    parec = parec[:len(parec) // 2 * 2].reshape(-1, 2)
    events = read_events(os.path.join(folder, "events.tsv"))
    first_frame_at = events[0][1]
    second = rate

    def position_at(microseconds):
        return int((microseconds - first_frame_at) * rate / 1.0e6)

    programs = [(e[3][0], e[3][1], e[1]) for e in events if e[0] == "program"]
    sounds = {int(index): read_wav(os.path.join(programs_folder, "p%04d.wav" % int(index)), fmt) for index, _, _ in programs}

    # The mark: the capture lined up with parec.
    mark_index, _, mark_at = programs[0]
    mark = sounds[int(mark_index)]
    estimate = position_at(mark_at)
    in_capture, quality_capture = locate(mark, capture, estimate - second, estimate + 2 * second)
    in_parec, quality_parec = locate(mark, parec, 0, min(len(parec) - len(mark), 30 * second))
    offset = in_parec - in_capture  # parec frame = capture frame + offset

    # The later parec on parec's frames (NaN where it did not record): lined up by a stretch of
    # parec two seconds after the mark, which both recorded.
    late = np.full(parec.shape, np.nan, np.float32)
    late_path = os.path.join(folder, "parec-late.f32")
    late_quality = None
    if os.path.exists(late_path):
        recorded_late = np.fromfile(late_path, "<f4")
        recorded_late = recorded_late[:len(recorded_late) // 2 * 2].reshape(-1, 2)
        stretch_at = in_parec + 2 * second
        stretch = parec[stretch_at:stretch_at + second // 2]
        in_late, late_quality = locate(stretch, recorded_late, 0, min(len(recorded_late) - len(stretch), 30 * second))
        if in_late is not None and late_quality > 0.9:
            late_offset = stretch_at - in_late  # parec frame = later parec frame + late_offset
            first_frame, last_frame = max(0, late_offset), min(len(parec), late_offset + len(recorded_late))
            late[first_frame:last_frame] = recorded_late[first_frame - late_offset:last_frame - late_offset]

    # The programs' own sounds where they landed in parec: what is left of parec without them is
    # our previews (where the sink played them) and little else.
    known = np.zeros(parec.shape, np.float64)
    for index, _, at in programs:
        sound = sounds[int(index)]
        estimate = position_at(at) + offset
        where, quality = locate(sound, parec, estimate - second // 2, estimate + 2 * second)
        if where is not None and quality > 0.2:
            known[where:where + len(sound)] += sound[:len(known) - where]
    unknown = parec - known

    # Our previews in parec: where each one's frames landed, and which stretches the sink played.
    ours = np.zeros_like(parec)
    previews = []
    started = {int(e[3][0]): e for e in events if e[0] == "preview_started"}
    kinds = {int(e[3][0]): ("noise", "speech", "sine")[int(e[3][1])] + " " + e[3][2] for e in events if e[0] == "preview_open"}
    for number, event in sorted(started.items()):
        path = os.path.join(folder, "preview-%d.f32" % number)
        if not os.path.exists(path):
            continue
        rendered = quantise(np.fromfile(path, "<f4").reshape(-1, 2), fmt)
        audible = np.nonzero(np.any(rendered != 0.0, axis=1))[0]
        if len(audible) == 0:
            continue
        rendered = rendered[:audible[-1] + 1]
        estimate = position_at(event[1]) + int(0.2 * rate) + offset
        lag, quality = locate(rendered, parec, estimate - second // 2, estimate + 2 * second)
        placed = audible_frames = 0
        if lag is not None and quality > 0.2:
            # Which stretches of 128 frames the sink played: parec less the programs there carries
            # ours where taking ours out lowers its energy, pooled over the stretches around (the
            # sink leaves out runs of them, where the stream ran dry). (Against parec itself, a
            # program far louder than a quiet stretch of ours decides it by chance.)
            starts = list(range(0, len(rendered), 128))
            gain = np.zeros(len(starts))
            brought = np.zeros(len(starts))
            for k, start in enumerate(starts):
                piece = rendered[start:start + 128].astype(np.float64)
                sink = unknown[lag + start:lag + start + len(piece)]
                brought[k] = np.sum(piece * piece)
                gain[k] = np.sum(sink * sink) - np.sum((sink - piece) ** 2)
            for k, start in enumerate(starts):
                if brought[k] == 0.0:
                    continue
                piece = rendered[start:start + 128]
                audible_frames += len(piece)
                around = slice(max(0, k - 4), k + 5)
                if np.sum(gain[around]) > -0.25 * np.sum(brought[around]):
                    ours[lag + start:lag + start + len(piece)] += piece
                    placed += len(piece)
        previews.append({"number": number, "kind": kinds.get(number), "lag": lag, "quality": quality,
                         "frames": len(rendered), "audible": audible_frames, "played": placed})
    others = parec - ours
    others_late = late - ours
    parecs_differing = int(np.sum(np.any(np.abs(parec - late) > TOLERANCE, axis=1)))

    said_hold = [(e[2], int(e[3][0])) for e in events if e[0] == "may_hold"]
    said_lack = []
    for e in events:
        if e[0] == "warning" and "the sound server lost" in e[3][0]:
            said_lack.append((e[2], int(e[3][0].split("lost ")[1].split(" ")[0])))
    warnings = [e[3][0] for e in events if e[0] == "warning"]
    # How far the tap's delivery fell behind real time (at the events noted).
    most_behind = max([(e[1] - first_frame_at) / 1.0e6 - e[2] / rate for e in events[1:]], default=0.0)

    def said_near(first, last):
        window = (first - 2 * second, last + 3 * second)
        return any(window[0] <= at <= window[1] for at, _ in said_hold + said_lack)

    # Each program against parec less ours.
    results = []
    shifts = 0
    for index, role, at in programs:
        sound = sounds[int(index)]
        estimate = position_at(at) + offset
        where, quality = locate(sound, others, estimate - second // 2, estimate + 2 * second)
        if where is None or quality < 0.2 or where - offset < 0:
            results.append({"program": int(index), "role": role, "found": False})
            continue
        here, quality_here = locate(sound, capture, where - offset - second // 10, where - offset + second // 10)
        local = offset
        if here is not None and quality_here > 0.3 and where - here != offset:
            shifts += 1
            local = where - here
        n = len(sound)
        reference = others[where:where + n]
        recorded = capture[where - local:where - local + n]
        if len(recorded) < n:
            recorded = np.vstack([recorded, np.zeros((n - len(recorded), 2), np.float32)])
        difference = (recorded - reference).astype(np.float64)
        differs = np.any(np.abs(difference) > TOLERANCE, axis=1)
        reference_late = others_late[where:where + n]
        split = differs & np.all(np.abs(recorded - reference_late) <= TOLERANCE, axis=1)
        bad = differs & ~split
        left_in = np.all(np.abs(difference - ours[where:where + n]) <= TOLERANCE, axis=1)
        damaged = bad & ~left_in
        damaged_vs_parec = differs & ~left_in
        zeroed = np.all(recorded == 0.0, axis=1) & np.any(reference != 0.0, axis=1)
        start_run = int(np.argmin(bad)) if not bad.all() else n
        end_run = int(np.argmin(bad[::-1])) if not bad.all() else n
        near_ours = np.any(ours[max(0, where - 256):where + n + 256] != 0.0)
        lost = -float(np.sum(difference * sound)) / max(1e-30, float(np.sum(sound.astype(np.float64) ** 2)))
        results.append({"program": int(index), "role": role, "found": True, "differing": int(bad.sum()),
                        "damaged": int(damaged.sum()), "split": int(split.sum()), "damaged_vs_parec": int(damaged_vs_parec.sum()),
                        "zeroed": int(zeroed.sum()), "missing_start": start_run, "missing_end": end_run,
                        "lost_share": round(lost, 4), "near_ours": bool(near_ours),
                        "said": said_near(where - local, where - local + n)})

    # Our preview's residue: the capture less parec's other sound, where ours played.
    residues = []
    for preview in previews:
        if preview["lag"] is None or preview["quality"] <= 0.2:
            continue
        first, last = preview["lag"], preview["lag"] + preview["frames"] + int(0.02 * rate)
        recorded = capture[first - offset:last - offset].astype(np.float64)
        residue = recorded - others[first:last]
        if len(residue) == 0:
            continue
        split = np.any(np.abs(residue) > TOLERANCE, axis=1) & np.all(np.abs(recorded - others_late[first:last]) <= TOLERANCE, axis=1)
        residue[split] = 0.0
        rms = math.sqrt(float(np.mean(residue * residue)))
        peak = float(np.abs(residue).max())
        mine = ours[first:last].astype(np.float64)
        bad = np.any(np.abs(residue) > TOLERANCE, axis=1)
        left = bad & np.all(np.abs(residue - mine) <= TOLERANCE, axis=1)
        residues.append({"number": preview["number"], "kind": preview["kind"], "frames_left_in": int(left.sum()),
                         "frames_wrong": int((bad & ~left).sum()), "rms_dbfs": round(20 * math.log10(max(rms, 1e-12)), 1),
                         "peak_dbfs": round(20 * math.log10(max(peak, 1e-12)), 1), "peak": peak,
                         "said": said_near(first - offset, last - offset)})

    # The default sink's switches: the longest silence while the long program plays.
    switches = None
    long_events = [e for e in events if e[0] == "long_program"]
    if long_events:
        long_sound = read_wav(os.path.join(programs_folder, "long.wav"), fmt)
        head = long_sound[:int(0.3 * rate)]
        estimate = position_at(long_events[0][1])
        in_p, q_p = locate(head, parec, estimate + offset - second // 2, estimate + offset + 2 * second)
        in_c, q_c = locate(head, capture, estimate - second // 2, estimate + 2 * second)
        span = int((LONG_SECONDS + 0.5) * rate)
        in_p, in_c = in_p or 0, in_c or 0  # (not found: a capture that ends early is measured from its start)

        def interior_silence(frames):
            audible = np.nonzero(np.any(frames != 0.0, axis=1))[0]
            return longest_zero_run(frames[audible[0]:audible[-1] + 1]) if len(audible) else len(frames)

        heard_p = parec[in_p:in_p + span]
        heard_c = capture[in_c:in_c + span]
        length = min(len(heard_p), len(heard_c))
        switches = {"parec_longest_silence_ms": round(1000.0 * interior_silence(heard_p) / rate, 1),
                    "capture_longest_silence_ms": round(1000.0 * interior_silence(heard_c) / rate, 1),
                    "frames_differing": int(np.any(np.abs(heard_p[:length] - heard_c[:length]) > TOLERANCE, axis=1).sum()),
                    "quality": [round(q_p, 3), round(q_c, 3)]}

    found = [r for r in results if r["found"]]
    differing = [r for r in found if r["differing"] > 0]
    summary = {
        "run": os.path.basename(folder), "rate": rate, "format": fmt,
        "mark_quality": [round(quality_capture, 3), round(quality_parec, 3)], "offset": int(offset), "shifts": shifts,
        "programs": len(results), "found": len(found),
        "programs_differing": len(differing),
        "programs_differing_away_from_ours": len([r for r in differing if not r["near_ours"]]),
        "programs_differing_unsaid": len([r for r in differing if not r["said"]]),
        "frames_differing": int(sum(r["differing"] for r in found)),
        "programs_damaged": len([r for r in found if r["damaged"] > 0]),
        "programs_damaged_unsaid": len([r for r in found if r["damaged"] > 0 and not r["said"]]),
        "frames_damaged": int(sum(r["damaged"] for r in found)),
        "programs_damaged_vs_parec": len([r for r in found if r["damaged_vs_parec"] > 0]),
        "programs_damaged_vs_parec_unsaid": len([r for r in found if r["damaged_vs_parec"] > 0 and not r["said"]]),
        "frames_damaged_vs_parec": int(sum(r["damaged_vs_parec"] for r in found)),
        "programs_split": len([r for r in found if r["split"] > 0]),
        "frames_split": int(sum(r["split"] for r in found)),
        "parecs_differing_frames": parecs_differing,
        "late_parec_quality": None if late_quality is None else round(late_quality, 3),
        "frames_zeroed": int(sum(r["zeroed"] for r in found)),
        "programs_missing_start": len([r for r in found if r["missing_start"] > 0]),
        "programs_missing_end": len([r for r in found if r["missing_end"] > 0]),
        "most_missing_start": max([r["missing_start"] for r in found], default=0),
        "most_missing_end": max([r["missing_end"] for r in found], default=0),
        "programs_lost_over_1pct": len([r for r in found if r["lost_share"] > 0.01]),
        "most_lost_share": max([r["lost_share"] for r in found], default=0.0),
        "previews": len(previews), "previews_located": len(residues),
        "previews_partly_played": len([p for p in previews if p["played"] < p["audible"]]),
        "residue_worst_rms_dbfs": max([r["rms_dbfs"] for r in residues], default=None),
        "residue_worst_peak_dbfs": max([r["peak_dbfs"] for r in residues], default=None),
        "residue_over_minus90_rms": len([r for r in residues if r["rms_dbfs"] > -90.0]),
        "residue_over_one_step_peak": len([r for r in residues if r["peak"] > 1.0 / 32768.0 + 1e-9]),
        "residue_frames_left_in": int(sum(r["frames_left_in"] for r in residues)),
        "residue_frames_wrong": int(sum(r["frames_wrong"] for r in residues)),
        "residue_by_kind": {kind: [len([r for r in residues if r["kind"].startswith(kind)]),
                                   len([r for r in residues if r["kind"].startswith(kind) and r["rms_dbfs"] > -90.0])]
                            for kind in ("noise", "speech", "sine")},
        "residue_over_minus90_unsaid": len([r for r in residues if r["rms_dbfs"] > -90.0 and not r["said"]]),
        "said_may_hold": [len(said_hold), int(sum(f for _, f in said_hold))],
        "said_lost": [len(said_lack), int(sum(f for _, f in said_lack))],
        "tap_warnings": len(warnings),
        "most_behind_seconds": round(most_behind, 2),
        "switches": switches,
    }
    with open(os.path.join(folder, "analysis.json"), "w") as out:
        json.dump({"summary": summary, "programs": results, "previews": previews, "residues": residues,
                   "warnings": warnings}, out, indent=1)
    print(json.dumps(summary))


def table(folder):
    """One line a run, from the runs' analysis.json under folder, and the totals."""
    columns = [("programs", "programs"), ("found", "found"), ("equal", None), ("ours left", None),
               ("damaged", "programs_damaged"), ("damaged unsaid", "programs_damaged_unsaid"),
               ("frames damaged", "frames_damaged"),
               ("vs parec alone: damaged", "programs_damaged_vs_parec"), ("unsaid", "programs_damaged_vs_parec_unsaid"),
               ("split (server's)", "programs_split"), ("parecs differ, frames", "parecs_differing_frames"),
               ("zeroed", "frames_zeroed"),
               ("miss start", "programs_missing_start"), ("miss end", "programs_missing_end"),
               ("previews", "previews"), ("residue>-90", "residue_over_minus90_rms"),
               ("residue unsaid", "residue_over_minus90_unsaid"), ("worst rms dBFS", "residue_worst_rms_dbfs"),
               ("may hold said", None), ("lost said", None), ("most behind s", None),
               ("switch gap ms cap/parec", None)]
    print(" | ".join(["run"] + [name for name, _ in columns]))
    totals = {}
    for run in sorted(os.listdir(folder)):
        path = os.path.join(folder, run, "analysis.json")
        if not os.path.exists(path):
            continue
        with open(path) as f:
            analysis = json.load(f)
        summary, programs = analysis["summary"], analysis["programs"]
        found = [p for p in programs if p["found"]]
        values = {
            "equal": len([p for p in found if p["differing"] == 0]),
            "ours left": len([p for p in found if p["differing"] > 0 and p["damaged"] == 0]),
            "may hold said": summary["said_may_hold"][1],
            "lost said": summary["said_lost"][1],
            "most behind s": summary.get("most_behind_seconds", ""),
            "switch gap ms cap/parec": "%s/%s" % (summary["switches"]["capture_longest_silence_ms"],
                                                  summary["switches"]["parec_longest_silence_ms"]) if summary["switches"] else "",
        }
        row = [run]
        for name, key in columns:
            value = values[name] if key is None else summary.get(key, "")
            row.append(str(value))
            if isinstance(value, int):
                totals[name] = totals.get(name, 0) + value
        print(" | ".join(row))
    print(" | ".join(["total"] + [str(totals.get(name, "")) for name, _ in columns]))


def main():
    action = sys.argv[1]
    if action == "sounds":
        make_sounds(sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), int(sys.argv[6]))
    elif action == "speech":
        make_speech(sys.argv[2], sys.argv[3], sys.argv[4])
    elif action == "analyse":
        analyse(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5])
    elif action == "table":
        table(sys.argv[2])
    else:
        sys.exit("usage: see the top of this file")


if __name__ == "__main__":
    main()
