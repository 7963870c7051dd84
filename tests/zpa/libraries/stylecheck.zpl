// Shows style, font and layout structures one field after another, for
// the figure-style cases: name=value; with text quoted, logical values as
// true or false, uint8 rows marked, [] for empty values.

function t = fieldtext(v)
  if ischar(v)
    t = ['''', v, ''''];
  elseif islogical(v)
    if v
      t = 'true';
    else
      t = 'false';
    end
  elseif isa(v, 'uint8')
    t = ['uint8[', strtrim(sprintf('%d ', v)), ']'];
  elseif isempty(v)
    t = '[]';
  else
    t = strtrim(sprintf('%g ', v));
  end

function show(s)
  f = fieldnames(s);
  for k = 1:numel(f)
    fprintf('%s=%s;', f{k}, fieldtext(s.(f{k})));
  end
  fprintf('\n');
