#!/usr/bin/env python3
"""Builds the benchmark's server tree: one 1 GiB file, a few more over 9 MiB and thousands of small
ones, all compressible text. Writes srv/files.xml and srv/*.bz2, and requests.txt: the pipeline's
requests in the pass's order ("GET url-path" or "POST body-file")."""
import bz2, hashlib, os, random, subprocess, sys, urllib.parse
from concurrent.futures import ProcessPoolExecutor

BIG = 9437184
BATCH = 18874368


def words(rng, size):
    vocabulary = [b"drakmoor", b"stone", b"gate", b"north", b"keep", b"ember", b"%d" % rng.randint(0, 99999)]
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choice(vocabulary) for _ in range(12)) + b"\n"
    return bytes(out[:size])


def publish(args):
    root, path, kind, size, seed = args
    local = os.path.join(root, "plain", path.replace("\\", "/"))
    os.makedirs(os.path.dirname(local), exist_ok=True)
    if kind == "seq":
        with open(local, "wb") as f:
            subprocess.run(f"seq {seed * 7 + 1} 300000000 | head -c {size}", shell=True, stdout=f, check=True)
    else:
        with open(local, "wb") as f:
            f.write(words(random.Random(seed), size))
    digest = hashlib.md5()
    with open(local, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    target = os.path.join(root, "srv", path.replace("\\", "/") + ".bz2")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        subprocess.run(["bzip2", "-9", "-c", local], stdout=f, check=True)
    os.remove(local)
    return path, digest.hexdigest(), os.path.getsize(target)


def main(root):
    files = [("huge\\one_gib.txt", "seq", 1 << 30, 0)]
    files += [("big\\part%d.txt" % i, "seq", 100 << 20, i) for i in range(3)]
    # The test server takes form bodies of at most 8 KiB: a few thousand names still fit.
    files += [("small\\d%02d\\f%05d.txt" % (i // 500, i), "words", 32 << 10, 100 + i) for i in range(2500)]
    with ProcessPoolExecutor(os.cpu_count()) as pool:
        published = list(pool.map(publish, [(root, p, k, s, seed) for p, k, s, seed in files], chunksize=20))
    with open(os.path.join(root, "srv", "files.xml"), "w") as f:
        f.write("<list>\n")
        for path, digest, size in published:
            f.write('<normal path="%s" hash="%s" size="%d" timestamp="3FF8000000000000"/>\n' % (path, digest, size))
        f.write("</list>\n")
    # The pass's order: the set's path order (these names sort alike either way), big entries first.
    ordered = sorted(published, key=lambda e: e[0].lower())
    i = 0
    while i < len(ordered) and ordered[i][2] > BIG:
        i += 1
    for j in range(i + 1, len(ordered)):
        if ordered[j][2] > BIG:
            ordered[i], ordered[j] = ordered[j], ordered[i]
            i += 1
    big = [e for e in ordered if e[2] > BIG]
    small = [e for e in ordered if e[2] <= BIG]
    with open(os.path.join(root, "requests.txt"), "w") as req:
        for path, _, _ in big:
            req.write("GET %s.bz2\n" % urllib.parse.quote(path.replace("\\", "/").encode(), safe="/"))
        names, total, n = [], 0, 0
        for i, (path, _, size) in enumerate(small):
            names.append(path + ".bz2")
            total += size & 0xFFFFFFFF
            if total > BATCH or i == len(small) - 1:
                body = b"files=" + urllib.parse.quote(bz2.compress("*".join(names).encode(), 9), safe="").encode()
                body_file = os.path.join(root, "batch%d.txt" % n)
                with open(body_file, "wb") as f:
                    f.write(body)
                req.write("POST %s\n" % body_file)
                names, total, n = [], 0, n + 1


if __name__ == "__main__":
    main(sys.argv[1])
