// A library for the introspection cases (tests/zpa/introspect.zpa): which
// seen from inside the library, and a private function.

function r = introspectlib_which(name)
  r = which(name);
endfunction

private

function r = hidden_helper()
  r = 1;
endfunction
