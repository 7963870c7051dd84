// Small helpers for the library cases.

function r = square(x)
  r = x * x;

function r = cube(x)
  r = x * square(x);

function r = whoami
  r = 'lang_util';
