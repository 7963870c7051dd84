function r = incremented(x)
  r = x + 1;
