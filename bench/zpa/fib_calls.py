# Recursive fib(32): 2178309, reached through 7049155 calls.
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)

print("%d" % fib(32))
