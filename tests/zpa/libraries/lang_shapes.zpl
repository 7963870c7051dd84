// Uses lang_util; keeps one helper private.
use lang_util

function a = circlearea(r)
  a = roundto(pi * square(r), 2);

function v = boxvolume(s)
  v = cube(s);

private

function y = roundto(x, digits)
  y = round(x * 10 ^ digits) / 10 ^ digits;

public

function r = visible
  r = 'public again';
