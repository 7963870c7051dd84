// Values of every class at a given size, read back from their dump text
// through str2obj and eval, for the cases of long dumps.

// The classes, in the order the tables print them.
function kinds = samplekinds
  kinds = {'double', 'double column', 'double matrix', 'single', 'complex', 'single complex', ...
           'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64', ...
           'logical', 'char', 'char wide', 'cell', 'list', 'struct array'};

// n elements of a class (n a multiple of 8 for the matrix), made of
// fractions that need all their digits and of integers over each class's
// whole range.
function v = sample(kind, n)
  k = 1:n;
  x = mod(k * 0.6180339887498949, 1);
  y = mod(k * 0.7548776662466927, 1);
  switch kind
    case 'double', v = (x - 0.5) * 1000;
    case 'double column', v = ((x - 0.5) * 1000)';
    case 'double matrix', v = reshape((x - 0.5) * 1000, [], 8);
    case 'single', v = single((x - 0.5) * 1000);
    case 'complex', v = complex(x - 0.5, y - 0.5);
    case 'single complex', v = single(complex(x - 0.5, y - 0.5));
    case {'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32'}
      lo = double(intmin(kind));
      v = cast(lo + floor(x * (double(intmax(kind)) - lo + 1)), kind);
    case 'int64', v = int64(floor((x - 0.5) * 2^62)) * int64(2) + int64(1);
    case 'uint64', v = uint64(floor(x * 2^63)) * uint64(2) + uint64(1);
    case 'logical', v = x > 0.5;
    case 'char', v = char(32 + floor(x * 95));
    case 'char wide', v = char(128 + floor(x * 65000));
    case 'cell', v = num2cell((x - 0.5) * 1000);
    case 'list', v = num2list((x - 0.5) * 1000);
    case 'struct array', v = cell2struct(num2cell(x), {'a'}, 1)';
  end

// Equal in class, size and every element; containers are compared through
// their elements' values in one row (a comparison of the whole walks them
// one by one).
function r = same(a, b)
  r = strcmp(class(a), class(b)) && isequal(size(a), size(b));
  if ~r
    return
  end
  if iscell(a) || islist(a)
    r = isequal([a{:}], [b{:}]);
  elseif isstruct(a)
    r = isequal(fieldnames(a), fieldnames(b)) && isequal([a.a], [b.a]);
  else
    r = isequal(a, b);
  end

// One line per class: whether its dump reads back equal through str2obj
// and through eval.
function roundtrips(kinds, n)
  for i = 1:numel(kinds)
    v = sample(kinds{i}, n);
    t = dumpvar(v);
    fprintf('%-15s %8d  str2obj %d  eval %d\n', kinds{i}, n, same(str2obj(t), v), same(eval(t), v));
  end
