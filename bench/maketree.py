#!/usr/bin/env python3
"""Builds the benchmark's server tree in ROOT/srv: files.xml and one .bz2 per entry, and, beside it,
requests.txt, the pipeline's requests in the pass's order ("GET url-path" or "POST body-file"), and
tree.txt, what the tree holds ("files N", "bytes N" uncompressed, "gets N", "posts N"), and
sample.txt, three names of batched entries as listed, for a check of the server.
  maketree.py ROOT [engine|game]    (default engine)
    engine: one 1 GiB file, three of 100 MiB, 2,500 small ones of 32 KiB, all compressible text;
    game:   400 MiB in 3,117 files shaped like a game's folder: four 24 MiB archives and 3,113
            files of 100 KiB, all prose; each archive packs to about 6.5 MiB, under the 9 MiB of a
            GET of its own, so the whole tree comes in batches.
  maketree.py --body NAME...        writes a download.php form body asking for the names to stdout."""
import bz2, hashlib, itertools, os, random, subprocess, sys, urllib.parse
from concurrent.futures import ProcessPoolExecutor

BIG = 9437184
BATCH = 18874368


def words(rng, size):
    vocabulary = [b"drakmoor", b"stone", b"gate", b"north", b"keep", b"ember", b"%d" % rng.randint(0, 99999)]
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choice(vocabulary) for _ in range(12)) + b"\n"
    return bytes(out[:size])


# A fixed vocabulary with English-like letters and word frequencies falling as 1/rank, so prose
# packs about as well as real text does (a bit over a quarter of its size).
def _vocabulary():
    rng = random.Random(1)
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    weights = [12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0, 4.3, 4.0, 2.8, 2.8, 2.4, 2.4, 2.2, 2.0, 2.0, 1.9,
               1.5, 1.0, 0.8, 0.2, 0.2, 0.1, 0.1]
    return ["".join(rng.choices(letters, weights, k=rng.randint(2, 9))) for _ in range(3000)]


VOCABULARY = _vocabulary()
RANKS = list(itertools.accumulate(1.0 / (i + 1) for i in range(len(VOCABULARY))))


def prose(rng, size):
    out, n = [], 0
    while n < size:
        chosen = rng.choices(VOCABULARY, cum_weights=RANKS, k=size // 5 + 16)
        text = "\n".join(" ".join(chosen[i:i + 12]) + "." for i in range(0, len(chosen), 12)) + "\n"
        out.append(text)
        n += len(text)
    return "".join(out).encode()[:size]


def publish(args):
    root, path, kind, size, seed = args
    local = os.path.join(root, "plain", path.replace("\\", "/"))
    os.makedirs(os.path.dirname(local), exist_ok=True)
    if kind == "seq":
        with open(local, "wb") as f:
            subprocess.run(f"seq {seed * 7 + 1} 300000000 | head -c {size}", shell=True, stdout=f, check=True)
    else:
        make = {"words": words, "prose": prose}[kind]
        with open(local, "wb") as f:
            f.write(make(random.Random(seed), size))
    digest = hashlib.md5()
    with open(local, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    target = os.path.join(root, "srv", path.replace("\\", "/") + ".bz2")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        subprocess.run(["bzip2", "-9", "-c", local], stdout=f, check=True)
    os.remove(local)
    return path, digest.hexdigest(), os.path.getsize(target), size


def engine_tree():
    files = [("huge\\one_gib.txt", "seq", 1 << 30, 0)]
    files += [("big\\part%d.txt" % i, "seq", 100 << 20, i) for i in range(3)]
    # The test server takes form bodies of at most 8 KiB: a few thousand names still fit.
    files += [("small\\d%02d\\f%05d.txt" % (i // 500, i), "words", 32 << 10, 100 + i) for i in range(2500)]
    return files


def game_tree():
    files = [("Data\\Packs\\pack%02d.pak" % i, "prose", 24 << 20, i) for i in range(1, 5)]
    # (folder, file name pattern, count): 3,113 files of 100 KiB in all.
    folders = [("Data\\Models", "m%04d.mdl", 800), ("Data\\Textures", "t%04d.dds", 1200),
               ("Data\\Sound", "s%04d.ogg", 600), ("Scripts", "q%04d.lua", 113)]
    folders += [("Maps\\zone%02d" % z, "tile%03d.map", 40) for z in range(10)]
    seed = 100
    for folder, pattern, count in folders:
        for i in range(count):
            files.append(("%s\\%s" % (folder, pattern % i), "prose", 100 << 10, seed))
            seed += 1
    return files


# The pass's order of the list: the locale's collation with case ignored. For the ASCII names built
# here that is blanks and punctuation (in this order) before digits before letters, one character
# after another.
PUNCTUATION = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$"


def collation_key(path):
    key = []
    for ch in path.lower():
        if ch.isdigit():
            key.append((1, ch))
        elif ch.isalpha():
            key.append((2, ch))
        else:
            key.append((0, "%02d" % PUNCTUATION.index(ch)))
    return key


def batch_body(names):
    return b"files=" + urllib.parse.quote(bz2.compress("*".join(names).encode(), 9), safe="").encode()


def main(root, shape):
    files = {"engine": engine_tree, "game": game_tree}[shape]()
    with ProcessPoolExecutor(os.cpu_count()) as pool:
        published = list(pool.map(publish, [(root, p, k, s, seed) for p, k, s, seed in files], chunksize=8))
    with open(os.path.join(root, "srv", "files.xml"), "w") as f:
        f.write("<list>\n")
        for path, digest, size, _ in published:
            f.write('<normal path="%s" hash="%s" size="%d" timestamp="3FF8000000000000"/>\n' % (path, digest, size))
        f.write("</list>\n")
    # The big entries are exchanged to the front, which may reorder the others.
    ordered = sorted(published, key=lambda e: collation_key(e[0]))
    i = 0
    while i < len(ordered) and ordered[i][2] > BIG:
        i += 1
    for j in range(i + 1, len(ordered)):
        if ordered[j][2] > BIG:
            ordered[i], ordered[j] = ordered[j], ordered[i]
            i += 1
    big = [e for e in ordered if e[2] > BIG]
    small = [e for e in ordered if e[2] <= BIG]
    posts = 0
    with open(os.path.join(root, "requests.txt"), "w") as req:
        for path, _, _, _ in big:
            req.write("GET %s.bz2\n" % urllib.parse.quote(path.replace("\\", "/").encode(), safe="/"))
        names, total = [], 0
        for i, (path, _, size, _) in enumerate(small):
            names.append(path + ".bz2")
            total += size & 0xFFFFFFFF
            if total > BATCH or i == len(small) - 1:
                body_file = os.path.join(root, "batch%d.txt" % posts)
                with open(body_file, "wb") as f:
                    f.write(batch_body(names))
                req.write("POST %s\n" % body_file)
                names, total, posts = [], 0, posts + 1
    with open(os.path.join(root, "tree.txt"), "w") as f:
        f.write("files %d\nbytes %d\ngets %d\nposts %d\n" % (len(published), sum(e[3] for e in published),
                                                            len(big), posts))
    with open(os.path.join(root, "sample.txt"), "w") as f:
        f.writelines(e[0] + "\n" for e in small[1:4])


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--body":
        sys.stdout.buffer.write(batch_body(sys.argv[2:]))
    elif len(sys.argv) in (2, 3) and (len(sys.argv) == 2 or sys.argv[2] in ("engine", "game")):
        main(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else "engine")
    else:
        sys.exit(__doc__)
