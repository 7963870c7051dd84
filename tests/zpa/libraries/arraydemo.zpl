// A user class for the array cases (tests/zpa/array_compare.zpa): every
// operator and elementwise function refuses an object with the wrong-type
// error, so each reaches the method of the class named after it. The
// methods answer with their own name, and the binary ones with the classes
// of their operands, so that a case can print which method ran.
//   tagged: a value with a tag.
//   tagged::sin answers a new tagged value holding the sine, as a class
//   whose elementwise function keeps the class would.

function t = tagged::tagged(v)
  s.v = v;
  t = class(s, 'tagged');
endfunction

function r = tagged::value(t)
  r = t.v;
endfunction

function r = tagged::uminus(t)
  r = 'uminus';
endfunction

function r = tagged::uplus(t)
  r = 'uplus';
endfunction

function r = tagged::conj(t)
  r = 'conj';
endfunction

function r = tagged::not(t)
  r = 'not';
endfunction

function r = tagged::abs(t)
  r = 'abs';
endfunction

function r = tagged::angle(t)
  r = 'angle';
endfunction

function r = tagged::sign(t)
  r = 'sign';
endfunction

function r = tagged::fix(t)
  r = 'fix';
endfunction

function r = tagged::floor(t)
  r = 'floor';
endfunction

function r = tagged::ceil(t)
  r = 'ceil';
endfunction

function r = tagged::round(t)
  r = 'round';
endfunction

function r = tagged::exp(t)
  r = 'exp';
endfunction

function r = tagged::expm1(t)
  r = 'expm1';
endfunction

function r = tagged::log(t)
  r = 'log';
endfunction

function r = tagged::log10(t)
  r = 'log10';
endfunction

function r = tagged::log1p(t)
  r = 'log1p';
endfunction

function r = tagged::log2(t)
  r = 'log2';
endfunction

function r = tagged::sqrt(t)
  r = 'sqrt';
endfunction

function r = tagged::reallog(t)
  r = 'reallog';
endfunction

function r = tagged::realsqrt(t)
  r = 'realsqrt';
endfunction

function r = tagged::sin(t)
  r = tagged(sin(t.v));
endfunction

function r = tagged::cos(t)
  r = 'cos';
endfunction

function r = tagged::tan(t)
  r = 'tan';
endfunction

function r = tagged::sec(t)
  r = 'sec';
endfunction

function r = tagged::csc(t)
  r = 'csc';
endfunction

function r = tagged::cot(t)
  r = 'cot';
endfunction

function r = tagged::asin(t)
  r = 'asin';
endfunction

function r = tagged::acos(t)
  r = 'acos';
endfunction

function r = tagged::atan(t)
  r = 'atan';
endfunction

function r = tagged::asec(t)
  r = 'asec';
endfunction

function r = tagged::acsc(t)
  r = 'acsc';
endfunction

function r = tagged::acot(t)
  r = 'acot';
endfunction

function r = tagged::sinh(t)
  r = 'sinh';
endfunction

function r = tagged::cosh(t)
  r = 'cosh';
endfunction

function r = tagged::tanh(t)
  r = 'tanh';
endfunction

function r = tagged::asinh(t)
  r = 'asinh';
endfunction

function r = tagged::acosh(t)
  r = 'acosh';
endfunction

function r = tagged::atanh(t)
  r = 'atanh';
endfunction

function r = tagged::sinc(t)
  r = 'sinc';
endfunction

function r = tagged::sind(t)
  r = 'sind';
endfunction

function r = tagged::cosd(t)
  r = 'cosd';
endfunction

function r = tagged::tand(t)
  r = 'tand';
endfunction

function r = tagged::asind(t)
  r = 'asind';
endfunction

function r = tagged::acosd(t)
  r = 'acosd';
endfunction

function r = tagged::atand(t)
  r = 'atand';
endfunction

function r = tagged::isfinite(t)
  r = 'isfinite';
endfunction

function r = tagged::isinf(t)
  r = 'isinf';
endfunction

function r = tagged::isnan(t)
  r = 'isnan';
endfunction

function r = tagged::isletter(t)
  r = 'isletter';
endfunction

function r = tagged::isdigit(t)
  r = 'isdigit';
endfunction

function r = tagged::isspace(t)
  r = 'isspace';
endfunction

function r = tagged::isscalar(t)
  r = 'isscalar';
endfunction

function r = tagged::isvector(t)
  r = 'isvector';
endfunction

function r = tagged::swapbytes(t)
  r = 'swapbytes';
endfunction

function r = tagged::plus(a, b)
  r = ['plus ', class(a), ' ', class(b)];
endfunction

function r = tagged::minus(a, b)
  r = ['minus ', class(a), ' ', class(b)];
endfunction

function r = tagged::times(a, b)
  r = ['times ', class(a), ' ', class(b)];
endfunction

function r = tagged::rdivide(a, b)
  r = ['rdivide ', class(a), ' ', class(b)];
endfunction

function r = tagged::ldivide(a, b)
  r = ['ldivide ', class(a), ' ', class(b)];
endfunction

function r = tagged::rem(a, b)
  r = ['rem ', class(a), ' ', class(b)];
endfunction

function r = tagged::mod(a, b)
  r = ['mod ', class(a), ' ', class(b)];
endfunction

function r = tagged::power(a, b)
  r = ['power ', class(a), ' ', class(b)];
endfunction

function r = tagged::realpow(a, b)
  r = ['realpow ', class(a), ' ', class(b)];
endfunction

function r = tagged::eq(a, b)
  r = ['eq ', class(a), ' ', class(b)];
endfunction

function r = tagged::ne(a, b)
  r = ['ne ', class(a), ' ', class(b)];
endfunction

function r = tagged::lt(a, b)
  r = ['lt ', class(a), ' ', class(b)];
endfunction

function r = tagged::gt(a, b)
  r = ['gt ', class(a), ' ', class(b)];
endfunction

function r = tagged::le(a, b)
  r = ['le ', class(a), ' ', class(b)];
endfunction

function r = tagged::ge(a, b)
  r = ['ge ', class(a), ' ', class(b)];
endfunction

function r = tagged::and(a, b)
  r = ['and ', class(a), ' ', class(b)];
endfunction

function r = tagged::or(a, b)
  r = ['or ', class(a), ' ', class(b)];
endfunction

function r = tagged::xor(a, b)
  r = ['xor ', class(a), ' ', class(b)];
endfunction

function r = tagged::atan2(a, b)
  r = ['atan2 ', class(a), ' ', class(b)];
endfunction

function r = tagged::atan2d(a, b)
  r = ['atan2d ', class(a), ' ', class(b)];
endfunction

function r = tagged::roundn(a, b)
  r = ['roundn ', class(a), ' ', class(b)];
endfunction
