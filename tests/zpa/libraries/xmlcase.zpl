// Helpers of the SAX and import cases (tests/zpa/xml_sax.zpa).
//   put:  writes a text as UTF-8 to a file of the case's folder and
//         returns the file's name.
//   show: writes one event of saxnext on a line.

function f = put(name, text)
  f = [getenv('KX_CASE_TMPDIR') '/' name];
  fd = fopen(f, 'w');
  fwrite(fd, utf8encode(text));
  fclose(fd);
endfunction

function show(e)
  switch e.event
    case {'elBegin', 'elEmpty'}
      fprintf('%s %s', e.event, e.tag);
      if isfield(e.attr, 'name')
        for k = 1:numel(e.attr)
          fprintf(' %s=%s', e.attr(k).name, e.attr(k).value);
        end
      end
      fprintf('\n');
    case 'elEnd'
      fprintf('%s %s\n', e.event, e.tag);
    case 'text'
      fprintf('%s [%s]\n', e.event, e.text);
    otherwise
      fprintf('%s\n', e.event);
  end
endfunction
