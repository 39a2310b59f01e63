# The peer of bench_imgcache: the same backdrop through Pillow, timed in this
# process. Prints "pillow_blurred_ms <mean>".
import sys
import time

from PIL import Image, ImageFilter

path, rounds = sys.argv[1], int(sys.argv[2])


def once():
    img = Image.open(path).convert("RGBA").resize((560, 315), Image.BICUBIC)
    for _ in range(3):
        img = img.filter(ImageFilter.BoxBlur(4))
    return img


once()  # warm the file cache and the modules
start = time.perf_counter()
for _ in range(rounds):
    once()
print("pillow_blurred_ms %.3f" % ((time.perf_counter() - start) * 1000 / rounds))
