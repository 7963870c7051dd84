// Functions for the fplot cases that draw while fplot samples them.

function y = plotting(x)
  plot(x, x);
  y = x;

function y = clearing(x)
  clf;
  y = x;
