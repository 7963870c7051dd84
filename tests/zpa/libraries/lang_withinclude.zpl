// Takes part of its functions from an included file.
include lang_included

function r = useincluded(x)
  r = incremented(x) * 2;
