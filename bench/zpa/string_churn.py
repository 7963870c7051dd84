# Short strings: 1500000 rounds of %-formatting, replace, upper, a comparison
# and a length on strings of a few characters.
def churn(n):
    c = 0
    for k in range(1, n + 1):
        s = "item%d," % k
        t = s.replace("item", "x")
        u = t.upper()
        if u == "X7,":
            c += 1
        c += len(u)
    return c

print("%d" % churn(1500000))
