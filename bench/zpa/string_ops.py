# Strings: 150000 pieces appended with %-formatting, then replacements,
# upper case and comparisons over the result and a list of short words.
def build(n):
    s = ""
    for k in range(1, n + 1):
        s = s + "%d," % k
    return s

def compare(n):
    c = 0
    words = ["alpha", "beta", "gamma", "delta"]
    for k in range(1, n + 1):
        w = words[k % 4]
        if w == "gamma":
            c += 1
    return c

s = build(150000)
t = s.replace(",", ";")
u = t.replace("1", "one").upper()
print("%d %d %d %d" % (len(s), len(t), len(u), compare(150000)))
