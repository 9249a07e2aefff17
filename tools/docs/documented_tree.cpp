/*
 * Builds the tree from m_env, which is declared before m_root and so is ready when Root reads it.
 */
#include "docs/documented_tree.hpp"

#include "commands/root.hpp"

namespace sorvo::docs {

DocumentedTree::DocumentedTree(const std::string& version)
    : m_env{.out = m_out, .err = m_err, .credentials = m_tokens}, m_root(commands::Root(m_env)) {
  m_root.version = version;
}

}  // namespace sorvo::docs
