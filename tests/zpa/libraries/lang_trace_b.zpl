// A function that fails for an index beyond its vector.

function r = pick(v, k)
  r = v(k);
