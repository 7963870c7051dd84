// Functions whose inside does not show in error messages.
hideimplementation

function r = secret(k)
  r = helper(k);

function r = helper(k)
  v = [1 2];
  r = v(k);
