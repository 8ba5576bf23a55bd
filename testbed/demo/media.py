"""Media of the demo catalogue, drawn by ffmpeg: pictures, films and live segments.

Every function here writes one artefact and is deterministic for the same
arguments (bit-exact ffmpeg flags, one encoder thread), so the catalogue's
hashes stay the same from one generation to the next.
"""

import hashlib
import os
import shutil
import subprocess

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

_BITEXACT = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"]


class MediaError(RuntimeError):
    pass


def _run(args):
    proc = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if proc.returncode != 0:
        raise MediaError("ffmpeg failed (%d): %s" % (proc.returncode, proc.stdout.decode("utf-8", "replace")[-2000:]))


def run_ffmpeg(args):
    """One ffmpeg run with the catalogue's options (quiet, overwriting); MediaError when it fails."""
    _run(args)


BITEXACT = _BITEXACT


def _text(value):
    """Escapes a text for drawtext's text= option inside a filter graph."""
    out = []
    for ch in value:
        if ch in "\\':,;[]=%":
            out.append("\\" + ch)
        else:
            out.append(ch)
    return "".join(out)


# Shapes behind a decorated picture's title, chosen by the picture's name: (x, y, w, h) as
# fractions of the picture and the box's colour, so posters side by side do not look alike.
_MOTIFS = [
    [(0, 0.55, 1, 0.45, "black@0.30"), (0.62, 0.12, 0.22, 0.16, "white@0.55")],  # a horizon and a moon
    [(0.08, 0, 0.12, 1, "white@0.12"), (0.32, 0, 0.05, 1, "white@0.18"), (0.74, 0, 0.16, 1, "black@0.20")],
    [(0.15, 0.12, 0.7, 0.5, "white@0.15"), (0.22, 0.18, 0.56, 0.38, "black@0.25")],  # a window
    [(0, 0, 0.45, 1, "black@0.25"), (0.45, 0.4, 0.55, 0.08, "white@0.25")],
    [(0.1, 0.1, 0.3, 0.3, "white@0.20"), (0.5, 0.25, 0.4, 0.4, "black@0.22"), (0.2, 0.5, 0.25, 0.15, "white@0.15")],
]


def _motif(name):
    return _MOTIFS[int(hashlib.md5(name.encode("utf-8")).hexdigest()[:4], 16) % len(_MOTIFS)]


def _decoration(name, width, height):
    boxes = ["drawbox=x=%d:y=%d:w=%d:h=%d:color=%s:t=fill" % (x * width, y * height, max(1, w * width),
                                                              max(1, h * height), colour)
             for x, y, w, h, colour in _motif(name)]
    return ",".join(boxes + ["vignette=PI/5"]) + ","


def _picture_chain(index, width, height, title, subtitle, decoration=""):
    size = max(12, min(width * 4 // (5 * max(2, len(title))), height // (4 if subtitle else 2)))
    if not subtitle:
        # A title alone (icons) fills the picture's middle.
        return ("[%d:v]%sdrawtext=fontfile=%s:text='%s':fontsize=%d:fontcolor=white:x=(w-tw)/2:y=(h-th)/2"
                "[o%d]") % (index, decoration, FONT, _text(title), size, index)
    chain = ("[%d:v]" + decoration + "drawbox=x=0:y=ih*2/3:w=iw:h=ih/3:color=black@0.35:t=fill,"
             "drawtext=fontfile=%s:text='%s':fontsize=%d:fontcolor=white:x=(w-tw)/2:y=(h*2/3-th)/2") % (
                 index, FONT, _text(title), size)
    if subtitle:
        small = max(10, min(size // 2, width * 4 // (5 * max(2, len(subtitle)))))
        chain += ",drawtext=fontfile=%s:text='%s':fontsize=%d:fontcolor=0xffe08a:x=(w-tw)/2:y=h*2/3+(h/3-th)/2" % (
            FONT, _text(subtitle), small)
    return chain + "[o%d]" % index


def draw_pictures(folder, pictures, decorate=False):
    """Draws [(file name, (width, height, colour, title, subtitle))] into `folder` with one
    ffmpeg run: each picture one colour, the title centred, the subtitle on a darker band.
    JPEG or PNG by the name's extension. With `decorate`, pictures of 180 points or more
    in height (posters, stills, banners; not icons) get shapes behind the title, chosen
    by the file name."""
    args, chains, outputs, moves = [], [], [], []
    for index, (name, (width, height, colour, title, subtitle)) in enumerate(pictures):
        args += ["-f", "lavfi", "-i", "color=c=%s:s=%dx%d" % (colour, width, height)]
        decoration = _decoration(name, width, height) if decorate and height >= 180 else ""
        chains.append(_picture_chain(index, width, height, title, subtitle, decoration))
        final = os.path.join(folder, name)
        tmp = final + ".tmp" + os.path.splitext(name)[1]
        outputs += ["-map", "[o%d]" % index, "-frames:v", "1"] + (["-q:v", "5"] if name.endswith(".jpg") else [])
        outputs += _BITEXACT + [tmp]
        moves.append((tmp, final))
    _run(args + ["-filter_complex", ";".join(chains)] + outputs)
    for tmp, final in moves:
        os.replace(tmp, final)


def encode_audio(path, seconds, tone_hz):
    """A short MP3 tone (the music channel's songs)."""
    tmp = path + ".tmp.mp3"
    _run(["-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=22050" % tone_hz, "-t", str(seconds),
          "-c:a", "libmp3lame", "-b:a", "32k"] + _BITEXACT + [tmp])
    os.replace(tmp, path)


def encode_film(path, seconds, width, height, colour, title, kbps, tone_hz=440):
    """An H.264/AAC MP4 with the title in a corner and the film's own clock in the middle,
    so any frame tells which film and which moment it is."""
    encode_films([(path, seconds, width, height, colour, title, kbps, tone_hz)])


def encode_films(films):
    """encode_film for each of [(path, seconds, width, height, colour, title, kbps, tone_hz)], in
    one ffmpeg run: each film has inputs, a filter chain, encoders and an output of its own, so
    its streams are those a run of its own makes; starting ffmpeg (loading its libraries) costs
    more than encoding a short film."""
    args, chains, outputs, moves = [], [], [], []
    for index, (path, seconds, width, height, colour, title, kbps, tone_hz) in enumerate(films):
        clock = max(16, height // 5)
        args += ["-f", "lavfi", "-i", "color=c=%s:s=%dx%d:r=15" % (colour, width, height),
                 "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=22050" % tone_hz]
        chains.append(("[%d:v]drawtext=fontfile=%s:text='%s':fontsize=%d:fontcolor=white:x=10:y=10,"
                       "drawtext=fontfile=%s:text='%%{pts\\:hms}':fontsize=%d:fontcolor=yellow:"
                       "box=1:boxcolor=black@0.4:x=(w-tw)/2:y=(h-th)/2[v%d]") % (
                           2 * index, FONT, _text(title), max(12, height // 10), FONT, clock, index))
        tmp = path + ".tmp.mp4"
        outputs += ["-t", str(seconds), "-map", "[v%d]" % index, "-map", "%d:a" % (2 * index + 1),
                    "-c:v", "libx264", "-preset", "ultrafast", "-tune", "stillimage", "-threads", "1",
                    "-b:v", "%dk" % kbps, "-g", "30", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-b:a", "32k", "-ac", "1", "-movflags", "+faststart"] + _BITEXACT + [tmp]
        moves.append((tmp, path))
    _run(args + ["-filter_complex", ";".join(chains)] + outputs)
    for tmp, path in moves:
        os.replace(tmp, path)


def encode_live_segments(folder, count, seconds, title, colour):
    """`count` MPEG-TS segments of `seconds` each (seg_000.ts ...), numbered on screen,
    with a running clock; the live stand-in cycles them. Returns their file names."""
    os.makedirs(folder, exist_ok=True)
    chain = ("drawtext=fontfile=%s:text='%s':fontsize=18:fontcolor=white:x=10:y=10,"
             "drawtext=fontfile=%s:text='%%{pts\\:hms}':fontsize=36:fontcolor=yellow:"
             "box=1:boxcolor=black@0.4:x=(w-tw)/2:y=(h-th)/2") % (FONT, _text(title), FONT)
    pattern = os.path.join(folder, "seg_%03d.ts")
    _run(["-f", "lavfi", "-i", "color=c=%s:s=320x180:r=15" % colour,
          "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=22050",
          "-t", str(count * seconds), "-vf", chain,
          "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-b:v", "150k",
          "-g", str(15 * seconds), "-keyint_min", str(15 * seconds), "-sc_threshold", "0",
          "-force_key_frames", "expr:gte(t,n_forced*%d)" % seconds, "-pix_fmt", "yuv420p",
          "-c:a", "aac", "-b:a", "32k", "-ac", "1"] + _BITEXACT +
         ["-f", "segment", "-segment_time", str(seconds), "-segment_format", "mpegts",
          "-reset_timestamps", "0", pattern])
    names = sorted(n for n in os.listdir(folder) if n.startswith("seg_") and n.endswith(".ts"))
    if len(names) < 2:
        raise MediaError("live segmenting gave %d segments" % len(names))
    return names


def live_encoder(title, colour, seconds):
    """The ffmpeg arguments of one live segment of `seconds` drawn as the channel's encoder draws
    it now: the title, and the channel's clock, the time of day the segment's first frame is
    recorded at ("{start}": its Unix seconds in the service's zone), so the picture runs on
    from segment to segment; "{out}" is the MPEG-TS file. The demo service runs them
    (vmtestbed/services/demo.py). 32 kHz sound fills a segment of a multiple of 4 s with whole
    AAC frames, so one segment's sound ends where the next one's begins."""
    clock = r"%{pts\:gmtime\:{start}\:%H\\\:%M\\\:%S}"
    chain = ("drawtext=fontfile=%s:text='%s':fontsize=18:fontcolor=white:x=10:y=10,"
             "drawtext=fontfile=%s:text='%s':fontsize=36:fontcolor=yellow:"
             "box=1:boxcolor=black@0.4:x=(w-tw)/2:y=(h-th)/2") % (FONT, _text(title), FONT, clock)
    return ["-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "color=c=%s:s=320x180:r=15" % colour,
            "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=32000", "-t", str(seconds), "-vf", chain,
            "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-b:v", "150k",
            "-g", str(15 * seconds), "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k", "-ac", "1",
            "-f", "mpegts", "{out}"]


def _bstr(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return str(len(data)).encode("ascii") + b":" + data


def distinct_copy(source, target, tag):
    """Copies the MP4 `source` to `target` with a trailing 'free' box holding `tag`: the same
    film to a player (a free box is skipped), other bytes and so another hash."""
    payload = tag.encode("utf-8")
    with open(source, "rb") as f, open(target, "wb") as out:
        shutil.copyfileobj(f, out)
        out.write((8 + len(payload)).to_bytes(4, "big") + b"free" + payload)


def make_film(source, media_root, name):
    """Files `source` into the media folder in the media servers' film layout:
    media/play/<hash>/<name> and the metafile media/play/<hash>/<hash>.vmp, where
    <hash> is the metafile's info hash. Returns (hash, size); `source` is consumed.

    The testbed's own film maker writes them, so the demo's films are exactly
    the films the stand-ins expect."""
    from vmtestbed import mkfilm

    info_hash = mkfilm.make_film(source, media_root, name)
    os.remove(source)
    return info_hash, os.path.getsize(os.path.join(media_root, "play", info_hash, name))


def metafile_path(media_root, info_hash):
    return os.path.join(media_root, "play", info_hash.lower(), info_hash.lower() + ".vmp")


def read_info_hash(metafile_path):
    """The info hash of a metafile written by make_film (the bytes of its "info" value)."""
    with open(metafile_path, "rb") as f:
        data = f.read()
    key = _bstr("info")
    at = data.find(key)
    if at < 0 or not data.endswith(b"e"):
        raise ValueError("%s is not a metafile" % metafile_path)
    return hashlib.sha1(data[at + len(key):-1]).hexdigest()
