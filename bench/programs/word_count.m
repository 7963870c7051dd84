1;
% A word count: a text of n words from a vocabulary of about 2000, split at
% its blanks, each word counted in a structure with a field per word.
function word_count(n)
  k = 1:n;
  text = sprintf('w%d ', mod(k * 7919 + floor(k / 7), 2003));
  text = text(1:end-1);
  tic;
  words = strsplit(text, ' ');
  counts = struct();
  for i = 1:numel(words)
    w = words{i};
    if isfield(counts, w)
      counts.(w) = counts.(w) + 1;
    else
      counts.(w) = 1;
    end
  end
  seconds = toc;
  names = fieldnames(counts);
  weighted = 0;
  for i = 1:numel(names)
    weighted = weighted + i * counts.(names{i});
  end
  fprintf('%d %.6f %d %d\n', n, seconds, numel(names), weighted);
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  word_count(size);
end
