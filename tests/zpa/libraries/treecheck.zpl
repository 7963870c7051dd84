// Binary search trees of nested cells {key, left, right} ({} for no
// node), for the cases of trees built by recursive insertion: each
// insertion passes a subtree to a call and stores the result back into
// the element it came from.

function t = insert(t, key)
  if isempty(t)
    t = {key, {}, {}};
  elseif key < t{1}
    t{2} = insert(t{2}, key);
  else
    t{3} = insert(t{3}, key);
  end

function t = insert_all(t, keys)
  for k = 1:numel(keys)
    t = insert(t, keys(k));
  end

// The keys in order, appended to keys.
function keys = inorder(t, keys)
  if isempty(t)
    return;
  end
  keys = inorder(t{2}, keys);
  keys(end + 1) = t{1};
  keys = inorder(t{3}, keys);

function d = depth(t)
  if isempty(t)
    d = 0;
  else
    d = 1 + max(depth(t{2}), depth(t{3}));
  end

// The same tree built without calls: the path to each new leaf is found
// by a loop and the leaf written through an index of that depth.
function t = insert_by_path(t, keys)
  for key = keys
    path = '';
    node = t;
    while ~isempty(node)
      if key < node{1}
        path = [path '{2}'];
        node = node{2};
      else
        path = [path '{3}'];
        node = node{3};
      end
    end
    eval(['t' path ' = {key, {}, {}};']);
  end
